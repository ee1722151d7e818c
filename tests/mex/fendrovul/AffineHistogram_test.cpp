/*
 * Pairs one small volume with itself under the identity matrix and bins it twice through
 * affineJointHistogram, once on the exact grid and once jittered. Both results are compared by
 * total weight and by spread off the diagonal. The volumes reach the kernel as views that borrow
 * the vectors' storage, so the vectors must outlive the calls.
 */
#include "AffineHistogram.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace mex = kelvane::mex;

namespace {

mex::Uint8Volume view(const std::vector<std::uint8_t>& data, std::size_t x, std::size_t y, std::size_t z) {
  mex::Uint8Volume v;
  v.data = data.data();
  v.dims[0] = x;
  v.dims[1] = y;
  v.dims[2] = z;
  return v;
}

}  // namespace

TEST(AffineHistogram, WeightsScaleEachSampleAndJitterMovesTheGrid) {
  const std::size_t X = 10, Y = 9, Z = 8;
  std::vector<std::uint8_t> g(X * Y * Z), w(X * Y * Z, 51);  // weight 51 / 255 = 0.2
  for (std::size_t i = 0; i < g.size(); ++i) g[i] = static_cast<std::uint8_t>(i % 256);
  const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float spacing[3] = {1, 1, 1};
  std::vector<double> exact(256 * 256), jittered(256 * 256);
  mex::affineJointHistogram(view(g, X, Y, Z), view(g, X, Y, Z), identity, spacing, view(w, X, Y, Z), false,
                            exact.data());
  mex::affineJointHistogram(view(g, X, Y, Z), view(g, X, Y, Z), identity, spacing, view(w, X, Y, Z), true,
                            jittered.data());
  // Two positions per axis are not sampled: sizes 10, 9 and 8 give 8 * 7 * 6 = 336 points, for a
  // total of 67.2.
  const double points = 8.0 * 7 * 6;
  EXPECT_NEAR(std::accumulate(exact.begin(), exact.end(), 0.0), 0.2 * points, 1e-9);
  EXPECT_NEAR(std::accumulate(jittered.begin(), jittered.end(), 0.0), 0.2 * points, 1e-6);
  // On voxels every sample sits on the diagonal; jittered ones spread off it.
  double offDiagonal = 0;
  for (std::size_t f = 0; f < 256; ++f)
    for (std::size_t c = 0; c < 256; ++c)
      if (f != c) offDiagonal += exact[f + 256 * c];
  EXPECT_EQ(offDiagonal, 0.0);
  EXPECT_NE(exact, jittered);
}
