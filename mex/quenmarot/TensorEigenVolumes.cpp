/*
 * Handles one voxel at a time: its six components, which lie nVox elements apart, are gathered
 * into a local array, expanded to a 3 x 3 matrix and diagonalised, and the results are scattered
 * back with the same spacing.
 */
#include "TensorEigenVolumes.h"

#include "DoubleRange.h"
#include "SymmetricEigen3.h"

namespace kelvane::mex {

void decomposeTensorVolumes(const double* tensors, std::size_t nVox, std::size_t nVolumes, double* vectors,
                            double* values) {
  for (std::size_t n = 0; n < nVolumes; ++n) {
    const double* in = tensors + 6 * nVox * n;
    double* vec = vectors + 9 * nVox * n;
    double* val = values + 3 * nVox * n;
    for (std::size_t i = 0; i < nVox; ++i) {
      double d[6];
      for (int k = 0; k < 6; ++k) d[k] = in[i + nVox * k];
      double m[3][3], lambda[3], v[3][3];
      tensorMatrix(d, m);
      decomposeSymmetric3(m, EigenOrder::Descending, lambda, v);
      // A tensor that already holds NaN or Inf does not throw here; whatever the solver gave for
      // it is stored.
      if (!allFinite(lambda, 3) && allFinite(d, 6))
        throw Error("The eigenvalues of tensor %zu of volume %zu are not representable as finite doubles.", i + 1,
                    n + 1);
      for (int j = 0; j < 3; ++j) {
        val[i + nVox * j] = lambda[j];
        for (int c = 0; c < 3; ++c) vec[i + nVox * (c + 3 * j)] = v[c][j];
      }
    }
  }
}

}  // namespace kelvane::mex
