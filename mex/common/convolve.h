// Pyramid kernels with named edge handling: correlate and subsample
// (internal_reduce), upsample and filter into a result (internal_expand).
//
// Arrays are column-major doubles; x is the first dimension (rows), y the
// second. Grid samples lie at x = start + i * step < stop (0-based, stop
// exclusive), likewise in y, and are stored with x fastest. A filter of X x Y
// taps is centred at (X / 2, Y / 2). The circular pair is in wrap.h.
//
// The result must not overlap the image or the filter. Failures throw
// mex::Error: an unknown edge-handler name, a filter larger than the array, a
// grid outside it, "Cannot allocate necessary temporary space".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvane::mex {

struct PyramidGrid {
  std::int64_t start[2] = {0, 0};  // first sample [x y], 0-based
  std::int64_t step[2] = {1, 1};   // at least 1
  std::int64_t stop[2] = {0, 0};   // exclusive end

  // Samples along an axis: the ceiling of (stop - start) / step, 0 when stop <= start.
  std::size_t count(int axis) const {
    if (stop[axis] <= start[axis] || step[axis] < 1) return 0;
    return static_cast<std::size_t>((stop[axis] - start[axis] - 1) / step[axis] + 1);
  }
};

// Banded sweeps derive the effective filter once per band and run the
// interior through vectorisable loops; PerSample derives it for every sample
// (slow, for tests). Both give bit-identical results.
enum class Sweep { Banded, PerSample };

// result (nx x ny of the grid) = image (xdim x ydim) correlated with the
// filter at every grid sample, edges as the named handler says.
void internal_reduce(const double* image, std::size_t xdim, std::size_t ydim, const double* filt, std::size_t xfdim,
                     std::size_t yfdim, const PyramidGrid& grid, double* result, const std::string& edges,
                     Sweep sweep = Sweep::Banded);

// result (xrdim x yrdim) += the expansion of image, one value per grid
// sample (nx x ny of the grid), through the filter, edges as named.
void internal_expand(const double* image, const double* filt, std::size_t xfdim, std::size_t yfdim,
                     const PyramidGrid& grid, double* result, std::size_t xrdim, std::size_t yrdim,
                     const std::string& edges, Sweep sweep = Sweep::Banded);

}  // namespace kelvane::mex
