// A tensor volume X x Y x Z x 6 (column-major, component k of voxel (x, y, z)
// at x + X*y + X*Y*z + X*Y*Z*k) sampled at continuous 0-based voxel positions.
#pragma once

#include <cstddef>

namespace kelvane::mex {

enum DTIInterpAlgorithm { NEAREST_NEIGHBOUR = 0, TRILINEAR = 1 };

class TensorSampler {
 public:
  TensorSampler(const double* dt6, std::size_t x, std::size_t y, std::size_t z);

  // Inside when 0 <= p <= dim - 1 on every axis, bounds included; NaN is outside.
  bool inBounds(const double pos[3]) const;
  // The tensor at pos as a symmetric matrix. Nearest neighbour: each
  // coordinate rounded half away from zero; a rounded position outside the
  // volume gives the zero tensor. Trilinear: from the voxels around floor(p)
  // (an axis at -1 <= floor(p) < 0 takes voxel 0, one at dim - 1 takes
  // dim - 1 twice); floor(p) below -1 or beyond dim - 1 gives the zero
  // tensor. Coordinates are tested as doubles before becoming indices.
  void tensorAt(const double pos[3], DTIInterpAlgorithm interp, double T[3][3]) const;

  const std::size_t* dims() const { return m_dims; }

 private:
  const double* m_data;
  std::size_t m_dims[3];
  std::size_t m_nVox;
};

}  // namespace kelvane::mex
