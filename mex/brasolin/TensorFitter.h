// Log-linear least-squares diffusion tensor fit of every voxel of a
// diffusion-weighted data set, with optional voxel-wise outlier rejection and
// bootstrap statistics over given permutations of the volumes.
#pragma once

#include "Reporter.h"

#include <cstddef>

namespace kelvane::mex {

struct TensorFitInput {
  const double* dw = nullptr;  // nVox x N, sample j of voxel i at i + nVox * j
  std::size_t nVox = 0;
  std::size_t volumes = 0;     // N
  const double* design = nullptr;  // N x 7 column-major: [1, -b gx^2, ..., -2b gy gz]
  const unsigned char* mask = nullptr;  // nVox values, non-zero: fit; null: every voxel
  bool residualBootstrap = false;
  const double* permutations = nullptr;  // N x M 1-based volume indices, column b: sample b
  std::size_t samples = 0;               // M
  double outlierThreshold2 = 0;          // squared; 0: no rejection
};

// Outputs, zeroed by the caller; masked-out voxels keep their zeros, a voxel
// whose LAPACK call fails gets NaN.
struct TensorFitOutput {
  double* dt = nullptr;          // nVox x 7: ln S0, Dxx, Dyy, Dzz, Dxy, Dxz, Dyz
  double* pdd = nullptr;         // nVox x 3: principal direction times FA
  double* mdStdev = nullptr;     // nVox, with samples only
  double* faStdev = nullptr;     // nVox
  double* dispersion = nullptr;  // nVox, radians
};

// Runs the whole fit, printing its progress through reporter. Throws
// mex::Error for a permutation index outside 1..N (after printing it, as
// "Aborting."), when X cannot be pseudo-inverted, and "Out of memory!" when
// its per-call buffers (which grow with N and M) cannot be had.
void fitTensors(const TensorFitInput& input, const TensorFitOutput& output, Reporter& reporter);

}  // namespace kelvane::mex
