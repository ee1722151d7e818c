#include "SliceStackSampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace mex = kelvane::mex;

// Columns of samp: position along the columns, along the rows, the slice.
TEST(SliceStackSampling, StrictRuleOnEachAxisWithSwappedColumns) {
  const std::size_t dims[3] = {3, 4, 2};  // rows, columns, slices
  std::vector<double> v(3 * 4 * 2);        // exactly sized
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i);
  const double nan = std::nan("");
  // Points (column, row, slice), 1-based.
  const std::vector<std::vector<double>> points = {{1, 1, 1}, {3.5, 2, 1}, {2, 2.5, 1.5}, {4, 1, 1},
                                                   {1, 3, 1}, {1, 1, 2},   {0.5, 1, 1},   {nan, 1, 1}};
  const std::size_t n = points.size();
  std::vector<double> samp(3 * n);
  for (std::size_t p = 0; p < n; ++p)
    for (int c = 0; c < 3; ++c) samp[c * n + p] = points[p][c];
  std::vector<double> out(n);
  mex::sampleSliceStack(v.data(), dims, samp.data(), n, -1, out.data());
  auto at = [&](std::size_t r, std::size_t c, std::size_t s) { return v[r + 3 * (c + 4 * s)]; };
  EXPECT_DOUBLE_EQ(out[0], at(0, 0, 0));
  EXPECT_DOUBLE_EQ(out[1], (at(1, 2, 0) + at(1, 3, 0)) / 2);
  EXPECT_DOUBLE_EQ(out[2], (at(1, 1, 0) + at(2, 1, 0) + at(1, 1, 1) + at(2, 1, 1)) / 4);
  for (std::size_t p = 3; p < n; ++p) EXPECT_EQ(out[p], -1) << p;  // at the size, below 1, NaN
}
