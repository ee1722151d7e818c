// histogram (zantribel's kernel under its older name): the bin count and the
// range as the module reads them, with their refusals, and the counts.
#include "EqualWidthHistogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "MexError.h"
#include "MexKernelTest.h"

namespace mex = kelvane::mex;
using kelvane::test::refusalOf;

TEST(BinCount, CountsAValueRangeInTruncatedBins) {
  EXPECT_EQ(mex::binCount(4.9), 4u);
  EXPECT_EQ(mex::binCount(1), 1u);
  EXPECT_EQ(mex::binCount(1e15), std::size_t(1e15));
  const std::vector<double> v = {-1, 0.5, 2, 3, 3, std::nan(""), 1.999};
  const mex::Extremes e = mex::binRange(v.data(), v.size());
  EXPECT_EQ(e.min, -1);
  EXPECT_EQ(e.max, 3);
  std::vector<double> h(mex::binCount(4.2)), centres(h.size());
  mex::equalWidthHistogram(v.data(), v.size(), e, h.size(), h.data(), centres.data());
  EXPECT_EQ(h, (std::vector<double>{1, 1, 1, 3}));  // the maximum in the last bin, NaN in none
  EXPECT_EQ(centres, (std::vector<double>{-0.5, 0.5, 1.5, 2.5}));
}

TEST(BinCount, RefusesCountsAndRangesItCannotBin) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (double bad : {0.99, 0.0, -3.0, nan, -inf})
    EXPECT_EQ(refusalOf([&] { mex::binCount(bad); }), "Nbins must be at least 1.") << bad;
  for (double bad : {inf, 1e300, std::ldexp(1.0, 64)})
    EXPECT_EQ(refusalOf([&] { mex::binCount(bad); }), "Nbins is too large.") << bad;
  const std::string range = "A must span a range: max(A) - min(A) must be finite and positive.";
  for (const std::vector<double>& bad : {std::vector<double>{2, 2, 2}, {nan, 1, 2}, {0, inf}, {-1e308, 1e308}})
    EXPECT_EQ(refusalOf([&] { mex::binRange(bad.data(), bad.size()); }), range) << bad[0];
}
