// The circular pyramid kernels: the image (reduce) or the result (expand)
// repeats in both directions, so windows wrap around its edges. Arrays, grid
// and filter centre as in convolve.h.
#pragma once

#include <cstddef>

#include "convolve.h"

namespace kelvane::mex {

// result (nx x ny of the grid) = image (xdim x ydim) correlated with the
// filter at every grid sample, indices taken modulo the image's size.
void internal_wrap_reduce(const double* image, std::size_t xdim, std::size_t ydim, const double* filt,
                          std::size_t xfdim, std::size_t yfdim, const PyramidGrid& grid, double* result,
                          Sweep sweep = Sweep::Banded);

// result (xrdim x yrdim) += image (one value per grid sample) spread through
// the filter, indices taken modulo the result's size.
void internal_wrap_expand(const double* image, const double* filt, std::size_t xfdim, std::size_t yfdim,
                          const PyramidGrid& grid, double* result, std::size_t xrdim, std::size_t yrdim,
                          Sweep sweep = Sweep::Banded);

}  // namespace kelvane::mex
