// zulbestra's kernel: correlation of a 3-D (or 4-D) image with a filter over
// the windows that lie wholly inside the image, subsampled.
#pragma once

#include <cstddef>

namespace kelvane::mex {

struct ValidCorrelation {
  std::size_t image[4] = {1, 1, 1, 1};   // M, N, P, T
  std::size_t filter[3] = {1, 1, 1};    // X <= M, Y <= N, Z <= P
  std::size_t step[3] = {1, 1, 1};      // each at least 1
  // Output size nx x ny x nz x T: (M + sx - X) / sx etc. (integer division).
  void outputSize(std::size_t out[4]) const;
};

// out(i, j, k, t) = sum over the taps (fx, fy, fz) of
// filter(fx, fy, fz + t * Z) * image(i * sx + fx, j * sy + fy, k * sz + fz, t):
// not flipped; volume t of the image takes filter volume t, so the filter
// holds X * Y * Z * T values.
void correlateValid(const double* image, const double* filter, const ValidCorrelation& c, double* out);

}  // namespace kelvane::mex
