#include "TensorEigenVolumes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Exactly sized buffers (the sanitizer tree catches any access outside) and
// the layout of both outputs, volume after volume.
TEST(TensorEigenVolumes, FillsEveryVoxelOfEveryVolumeInItsLayout) {
  const std::size_t nVox = 5, nVolumes = 3;
  std::vector<double> tensors(nVox * 6 * nVolumes, 0.0);
  for (std::size_t n = 0; n < nVolumes; ++n)
    for (std::size_t i = 0; i < nVox; ++i) {
      // diag(a, b, c) with a permutation that depends on voxel and volume.
      const double base = 1.0 + static_cast<double>(i + 10 * n);
      const double diag[3] = {base, 3 * base, 2 * base};
      for (int k = 0; k < 3; ++k) tensors[i + nVox * k + 6 * nVox * n] = diag[k];
    }
  std::vector<double> vectors(nVox * 9 * nVolumes, -7.0), values(nVox * 3 * nVolumes, -7.0);
  kelvane::mex::decomposeTensorVolumes(tensors.data(), nVox, nVolumes, vectors.data(), values.data());
  for (std::size_t n = 0; n < nVolumes; ++n)
    for (std::size_t i = 0; i < nVox; ++i) {
      const double base = 1.0 + static_cast<double>(i + 10 * n);
      EXPECT_EQ(values[i + nVox * (0 + 3 * n)], 3 * base);
      EXPECT_EQ(values[i + nVox * (1 + 3 * n)], 2 * base);
      EXPECT_EQ(values[i + nVox * (2 + 3 * n)], base);
      const int axis[3] = {1, 2, 0};  // y, z, x
      for (int j = 0; j < 3; ++j)
        for (int c = 0; c < 3; ++c)
          EXPECT_EQ(std::fabs(vectors[i + nVox * (c + 3 * (j + 3 * n))]), c == axis[j] ? 1.0 : 0.0);
    }
}

TEST(TensorEigenVolumes, NoVoxelsWritesNothing) {
  kelvane::mex::decomposeTensorVolumes(nullptr, 0, 4, nullptr, nullptr);
}
