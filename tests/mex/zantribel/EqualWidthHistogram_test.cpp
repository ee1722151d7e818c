/*
 * Checks the histogram kernel on one small sample: the extremes are taken first, then the range is
 * tested for a usable bin width, then the bins are filled.
 */
#include "EqualWidthHistogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace mex = kelvane::mex;

TEST(EqualWidthHistogram, LastBinClosedNaNSkippedCentres) {
  // The range is 0 to 3, so two bins are 1.5 wide: 0 and 1 fall in the first, 1.5, 2, 3 and 3 in
  // the second.
  const std::vector<double> v = {0, 1, 2, 3, std::nan(""), 3, 1.5};
  const mex::Extremes e = mex::extremes(v.data(), v.size());
  ASSERT_TRUE(mex::hasBinWidth(e));
  std::vector<double> h(2), x(2);  // exactly sized: the maximum's extra slot is not stored
  mex::equalWidthHistogram(v.data(), v.size(), e, 2, h.data(), x.data());
  EXPECT_EQ(h, (std::vector<double>{2, 4}));
  EXPECT_EQ(x, (std::vector<double>{0.75, 2.25}));
  std::vector<double> one(1);
  mex::equalWidthHistogram(v.data(), v.size(), e, 1, one.data(), nullptr);
  EXPECT_EQ(one[0], 6);
  EXPECT_FALSE(mex::hasBinWidth({2, 2}));
  EXPECT_FALSE(mex::hasBinWidth({0, INFINITY}));
  EXPECT_FALSE(mex::hasBinWidth({std::nan(""), std::nan("")}));
}
