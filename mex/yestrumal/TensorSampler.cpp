/*
 * Reads the six tensor components at a position and passes them through tensorMatrix to make a 3 x
 * 3 matrix. The sampler keeps only a pointer to the volume, so that array must outlive it.
 * tensorAt does not call inBounds: its own limits are wider, and a position it turns down yields
 * the matrix of six zero components, not an error.
 */
#include "TensorSampler.h"

#include "SymmetricEigen3.h"

#include <cmath>

namespace kelvane::mex {

TensorSampler::TensorSampler(const double* dt6, std::size_t x, std::size_t y, std::size_t z)
    : m_data(dt6), m_dims{x, y, z}, m_nVox(x * y * z) {}

bool TensorSampler::inBounds(const double pos[3]) const {
  // Written as a negated conjunction so that NaN, for which both comparisons are false, counts as
  // outside.
  for (int a = 0; a < 3; ++a)
    if (!(pos[a] >= 0.0 && pos[a] <= static_cast<double>(m_dims[a]) - 1.0)) return false;
  return true;
}

void TensorSampler::tensorAt(const double pos[3], DTIInterpAlgorithm interp, double T[3][3]) const {
  double c[6] = {0, 0, 0, 0, 0, 0};
  if (m_nVox == 0) {
    tensorMatrix(c, T);
    return;
  }
  if (interp == NEAREST_NEIGHBOUR) {
    std::size_t idx[3];
    for (int a = 0; a < 3; ++a) {
      const double r = std::round(pos[a]);
      // With 4 voxels, 3.4 rounds to 3 and is read, while 3.5 rounds to 4 and gives zeros.
      if (!(r >= 0.0 && r < static_cast<double>(m_dims[a]))) {
        tensorMatrix(c, T);
        return;
      }
      idx[a] = static_cast<std::size_t>(r);
    }
    const std::size_t v = idx[0] + m_dims[0] * (idx[1] + m_dims[1] * idx[2]);
    for (int k = 0; k < 6; ++k) c[k] = m_data[v + m_nVox * k];
    tensorMatrix(c, T);
    return;
  }
  std::size_t lo[3], hi[3];
  double w[3];
  for (int a = 0; a < 3; ++a) {
    const double f = std::floor(pos[a]);
    const double dim = static_cast<double>(m_dims[a]);
    if (!(f >= -1.0 && f <= dim - 1.0)) {
      tensorMatrix(c, T);
      return;
    }
    lo[a] = f < 0 ? 0 : static_cast<std::size_t>(f);
    // Past the last voxel centre both ends are the same voxel, so the weight has no effect: with 4
    // voxels, 3.25 gives lo = hi = 3.
    hi[a] = f + 1.0 >= dim ? lo[a] : static_cast<std::size_t>(f + 1.0);
    w[a] = pos[a] - f;
  }
  const std::size_t X = m_dims[0], XY = m_dims[0] * m_dims[1];
  for (int k = 0; k < 6; ++k) {
    const double* d = m_data + m_nVox * k;
    auto at = [&](std::size_t x, std::size_t y, std::size_t z) { return d[x + X * y + XY * z]; };
    const double c00 = at(lo[0], lo[1], lo[2]) * (1 - w[0]) + at(hi[0], lo[1], lo[2]) * w[0];
    const double c10 = at(lo[0], hi[1], lo[2]) * (1 - w[0]) + at(hi[0], hi[1], lo[2]) * w[0];
    const double c01 = at(lo[0], lo[1], hi[2]) * (1 - w[0]) + at(hi[0], lo[1], hi[2]) * w[0];
    const double c11 = at(lo[0], hi[1], hi[2]) * (1 - w[0]) + at(hi[0], hi[1], hi[2]) * w[0];
    const double c0 = c00 * (1 - w[1]) + c10 * w[1];
    const double c1 = c01 * (1 - w[1]) + c11 * w[1];
    c[k] = c0 * (1 - w[2]) + c1 * w[2];
  }
  tensorMatrix(c, T);
}

}  // namespace kelvane::mex
