#include "RotatedSliceResampling.h"

#include <gtest/gtest.h>

#include <vector>

namespace mex = kelvane::mex;

TEST(RotatedSliceResampling, FactorsAndMeansOfSubPositions) {
  mex::RotatedSlices s;
  s.planeRates[0] = 1;
  s.planeRates[1] = 0.5;
  s.planeRates[2] = 3;
  s.volumeRates[0] = 2;
  s.volumeRates[1] = 1;
  s.volumeRates[2] = 1;
  double f[3];
  mex::supersamplingFactors(s, f);
  EXPECT_EQ(f[0], 2);
  EXPECT_EQ(f[1], 4);
  EXPECT_EQ(f[2], 1);

  // A linear volume: the mean of sub-positions is the value at the element's
  // centre, wherever all of them are inside; elsewhere badval.
  const std::size_t dims[3] = {6, 5, 4};
  std::vector<double> v(6 * 5 * 4);  // exactly sized
  for (std::size_t k = 0; k < 4; ++k)
    for (std::size_t c = 0; c < 5; ++c)
      for (std::size_t r = 0; r < 6; ++r) v[r + 6 * (c + 5 * k)] = 2.0 * r + 3.0 * c + 5.0 * k;
  mex::RotatedSlices t;
  t.nx = 5;
  t.ny = 6;
  t.nz = 4;
  t.volumeRates[0] = t.volumeRates[1] = t.volumeRates[2] = 2;  // 2 x 2 x 2 sub-positions
  t.trans[0] = t.trans[1] = t.trans[2] = 0;
  t.badval = -1;
  std::vector<double> out(6 * 5 * 4);
  mex::resampleRotatedSlices(v.data(), dims, t, out.data());
  std::size_t inside = 0;
  for (std::size_t i = 1; i <= 4; ++i)
    for (std::size_t j = 1; j <= 5; ++j)
      for (std::size_t k = 1; k <= 6; ++k) {
        const double o = out[(k - 1) + 6 * ((j - 1) + 5 * (i - 1))];
        // Centre at volume coordinates (2j, 2k, 2i): column 2j, row 2k, slice 2i
        // (1-based); sub-positions reach half a volume voxel either way.
        const bool allInside = 2.0 * k + 0.5 < 6 && 2.0 * j + 0.5 < 5 && 2.0 * i + 0.5 < 4;
        if (allInside) {
          ++inside;
          EXPECT_NEAR(o, 2.0 * (2 * k - 1) + 3.0 * (2 * j - 1) + 5.0 * (2 * i - 1), 1e-12);
        } else {
          EXPECT_EQ(o, -1);
        }
      }
  EXPECT_GT(inside, 0u);
}
