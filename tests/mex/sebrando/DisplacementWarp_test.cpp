/*
 * Checks a warp that reads the volume at index minus displacement, interpolating between voxels;
 * positions outside the closed index range, or NaN, take the input's first element.
 */
#include "DisplacementWarp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace mex = kelvane::mex;

TEST(DisplacementWarp, ClosedRuleAndTheFirstElementOutside) {
  const std::size_t dims[3] = {3, 2, 2};
  const std::size_t n = 12;
  std::vector<double> v(n), d1(n, 0), d2(n, 0), d3(n, 0), out(n);  // exactly sized
  for (std::size_t i = 0; i < n; ++i) v[i] = 10.0 + i;
  d1[0] = -2;         // (2, 0, 0): the last row, inside
  d1[1] = -1.5;       // (2.5, 0, 0): outside
  d2[2] = 1;          // (2, -1, 0): outside
  d3[11] = -1e-12;    // (2, 1, 1 + 1e-12): outside
  // Element 5 is (2, 1, 0), as index = row + 3 * (column + 2 * slice).
  d1[5] = 0.5;        // (1.5, 1, 0): between rows 1 and 2
  d3[4] = std::nan("");
  mex::warpByDisplacement(v.data(), dims, d1.data(), d2.data(), d3.data(), out.data());
  EXPECT_EQ(out[0], v[2]);
  // Element 0 itself moved to v[2], so this is the input's first element, not the output's.
  EXPECT_EQ(out[1], v[0]);
  EXPECT_EQ(out[2], v[0]);
  EXPECT_EQ(out[11], v[0]);
  EXPECT_EQ(out[4], v[0]);
  EXPECT_DOUBLE_EQ(out[5], (v[4] + v[5]) / 2);
  EXPECT_EQ(out[7], v[7]);
}
