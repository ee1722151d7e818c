// lastrovin's kernel: the extremes in one pass (a later NaN passed over, a
// first NaN kept, the first of two signed zeros), an empty matrix refused.
#include "MatrixRange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "MexError.h"

namespace mex = kelvane::mex;

TEST(MatrixRange, ExtremesInOnePass) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> v(41);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::sin(double(i));
  v[17] = nan;
  v[30] = -3;
  v[33] = 5;
  mex::Extremes e = mex::matrixRange(v.data(), v.size());
  EXPECT_EQ(e.min, -3);
  EXPECT_EQ(e.max, 5);
  v[0] = nan;  // a first NaN stays: nothing is smaller or larger than it
  e = mex::matrixRange(v.data(), v.size());
  EXPECT_TRUE(std::isnan(e.min) && std::isnan(e.max));
  const double zeros[] = {-0.0, 0.0};
  e = mex::matrixRange(zeros, 2);
  EXPECT_TRUE(std::signbit(e.min) && std::signbit(e.max));
  const double one[] = {7};
  e = mex::matrixRange(one, 1);
  EXPECT_EQ(e.min, 7);
  EXPECT_EQ(e.max, 7);
}

TEST(MatrixRange, AnEmptyMatrixIsRefused) {
  try {
    mex::matrixRange(nullptr, 0);
    ADD_FAILURE() << "an empty matrix has extremes";
  } catch (const mex::Error& e) {
    EXPECT_STREQ(e.what(), "MTX must not be empty.");
  }
}
