// vendaro's kernel: a volume resampled onto a stack of rotated in-plane
// slices, each output element the mean of its supersampled sub-positions.
#pragma once

#include <cstddef>

namespace kelvane::mex {

struct RotatedSlices {
  std::size_t nx = 0, ny = 0, nz = 0;  // output NyI x NxI x NzI
  double planeRates[3] = {1, 1, 1};    // a1, a2, a3: finite, positive
  double volumeRates[3] = {1, 1, 1};   // r1, r2, r3: finite, positive
  double rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // column-major 3 x 3
  double trans[3] = {0, 0, 0};
  double badval = 0;
};

// Sub-positions per output element along in-plane x, y and slices: ceil of
// the largest volume rate over each in-plane rate.
void supersamplingFactors(const RotatedSlices& s, double factors[3]);

// out: ny x nx x nz doubles. An element whose sub-positions all lie inside
// the volume (strict rule) is their mean, else badval. The factors must be
// whole numbers of at least 1 whose product the caller has bounded.
void resampleRotatedSlices(const double* volume, const std::size_t dims[3], const RotatedSlices& s, double* out);

}  // namespace kelvane::mex
