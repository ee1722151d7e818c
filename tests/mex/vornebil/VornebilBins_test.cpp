/*
 * Checks how a range, a centre and one number become a bin layout, and how values are then counted
 * into such a layout. A positive number asks for that many bins, a negative one gives the bin
 * size. Layouts store the centre of the first bin, which the counting step relies on when it
 * rounds values to bins.
 */
#include "MexError.h"
#include "VornebilBins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace mex = kelvane::mex;

TEST(VornebilBins, CountModeAndSizeModeLayouts) {
  mex::RecordingReporter r;
  const mex::BinLayout a = mex::planBins({0, 10}, 5, 101, r);
  EXPECT_EQ(a.count, 101u);
  // Dividing by slightly less than 50.5 keeps the upper end in the last bin: 10 lands at
  // 100.99999, truncated to 100.
  EXPECT_NEAR(a.size, 5 / 50.49999, 1e-15);
  EXPECT_NEAR(a.first + 50 * a.size, 5, 1e-12);
  const mex::BinLayout b = mex::planBins({0, 10}, 5, -1, r);
  EXPECT_EQ(b.count, 11u);
  EXPECT_NEAR(b.first, 0, 1e-12);
  EXPECT_EQ(b.size, 1);
  const mex::BinLayout one = mex::planBins({3, 3}, 3, -0.25, r);
  EXPECT_EQ(one.count, 1u);
  EXPECT_EQ(r.text, "");
}

TEST(VornebilBins, RefusalsPrintTheSaturatedCountBeyond4000) {
  mex::RecordingReporter r;
  EXPECT_THROW(mex::planBins({0, 10}, 5, 4000.6, r), mex::Error);
  EXPECT_EQ(r.text, "nbins: 4001,  MAXBINS: 4000\n");
  // The recorder appends, so the first message must go before the next comparison.
  r.text.clear();
  EXPECT_THROW(mex::planBins({-1e308, 1e308}, 0, -1, r), mex::Error);
  EXPECT_EQ(r.text, "nbins: 2147483647,  MAXBINS: 4000\n");
  const double nan = std::nan(""), inf = INFINITY;
  EXPECT_THROW(mex::planBins({0, 10}, nan, 5, r), mex::Error);
  EXPECT_THROW(mex::planBins({nan, nan}, 1, 5, r), mex::Error);
  EXPECT_THROW(mex::planBins({0, inf}, 1, -1, r), mex::Error);
  EXPECT_THROW(mex::planBins({0, 10}, 5, nan, r), mex::Error);
  EXPECT_THROW(mex::planBins({0, 10}, 5, -inf, r), mex::Error);
  // Equal ends are refused for a count, though a given size accepts them as one bin.
  EXPECT_THROW(mex::planBins({2, 2}, 2, 10, r), mex::Error);
  EXPECT_THROW(mex::planBins({0, 10}, 5, 0.4, r), mex::Error);
}

TEST(VornebilBins, CountsInRangeAndReportsTheRest) {
  mex::BinLayout layout;
  // Bins are centred on 1, 3 and 5, covering 0 to 6.
  layout.count = 3;
  layout.first = 1;
  layout.size = 2;
  const std::vector<double> v = {1, 1.9, 2.1, 5.9, 6.1, -0.5, -2, std::nan("")};
  std::vector<double> counts(3);
  mex::RecordingReporter r;
  mex::countIntoBins(v.data(), v.size(), layout, r, counts.data());
  // -0.5: (v - first) / size + 0.5 = -0.25, truncated toward zero into bin 0.
  EXPECT_EQ(counts, (std::vector<double>{3, 1, 1}));
  EXPECT_EQ(r.text,
            "VORNEBIL warning: value 6.100000 outside of range [0.000000,6.000000]\n"
            "VORNEBIL warning: value -2.000000 outside of range [0.000000,6.000000]\n"
            "VORNEBIL warning: value nan outside of range [0.000000,6.000000]\n");
}
