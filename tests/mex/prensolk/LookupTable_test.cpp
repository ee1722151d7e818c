/*
 * Checks a piecewise linear table lookup: a pixel becomes f = (x - origin) / increment, and the
 * two entries around f, or the nearest end pair outside the table, define the line it is read
 * from. Warnings go through a reporter and depend on a flag.
 */
#include "LookupTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace mex = kelvane::mex;

TEST(LookupTable, InterpolatesExtrapolatesAndWarnsOncePerSide) {
  const std::vector<double> L = {0, 10, 30};
  mex::LookupTable lut;
  lut.entries = L.data();
  lut.count = L.size();
  lut.origin = 1;
  lut.increment = 2;
  // Pixel 4 gives f = 1.5 and 10 + 0.5 * 20 = 20. Pixel 9 gives f = 4, on the last segment 10 + 3
  // * 20 = 70.
  const std::vector<double> image = {
      1, 2, 4, 5, 0.5, -7, 9, 100, std::nan(""), -std::numeric_limits<double>::infinity()};
  std::vector<double> out(image.size());
  mex::RecordingReporter r;
  mex::applyLookupTable(image.data(), image.size(), lut, true, r, out.data());
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 5);
  EXPECT_EQ(out[2], 20);
  EXPECT_EQ(out[3], 30);    // the last entry: f = 2, held at k = 1 (a right warning)
  EXPECT_EQ(out[4], -2.5);  // f = -0.25: extrapolated, no warning
  EXPECT_EQ(out[5], -40);
  EXPECT_EQ(out[6], 70);
  EXPECT_TRUE(std::isnan(out[8]));
  EXPECT_EQ(out[9], -std::numeric_limits<double>::infinity());
  // Several pixels lie beyond the right end, yet the text appears once.
  EXPECT_EQ(r.text,
            "Warning: Extrapolating to right of lookup table...\n"
            "Warning: Extrapolating to left of lookup table...\n");

  mex::RecordingReporter quiet;
  mex::applyLookupTable(image.data(), image.size(), lut, false, quiet, out.data());
  EXPECT_EQ(quiet.text, "");
  lut.increment = std::nan("");  // not above 0: the first entry everywhere
  mex::applyLookupTable(image.data(), image.size(), lut, true, quiet, out.data());
  // This includes the NaN pixel, which gives NaN with a valid increment.
  for (double v : out) EXPECT_EQ(v, 0);
}
