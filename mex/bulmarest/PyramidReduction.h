// bulmarest's kernel: the sample grid from STEP, START and STOP as the module
// reads them, and the reduction of an image over it.
//
// Memory layout: column-major doubles. The image is dims[0] x dims[1] (x, the
// rows, fastest), the filter fdims[0] x fdims[1]; the result holds the grid's
// count(0) x count(1) samples, x fastest, and is written whole.
#pragma once

#include "Reporter.h"
#include "convolve.h"

#include <cstddef>
#include <string>

namespace kelvane::mex {

// The filter must fit the image in both dimensions: else the sizes are
// printed ("Filter: [X Y], Image: [M N]") and the call refused.
void checkFilterFitsImage(const std::size_t dims[2], const std::size_t fdims[2], Reporter& reporter);

// START (1-based, truncated) must lie in 1..the image dimension.
void checkReductionStart(const int start[2], const std::size_t dims[2]);

// STOP (1-based, inclusive) must lie in START - 1..the image dimension.
void checkReductionStop(const int stop[2], const int start[2], const std::size_t dims[2]);

// The grid of samples start, start + step, ... up to stop (the image's
// dimensions when stop is null); arguments as checked above, steps >= 1.
PyramidGrid reductionGrid(const std::size_t dims[2], const int step[2], const int start[2], const int* stop);

// result = the image correlated with the filter at every grid sample, the
// filter's overhang handled as `edges` names ("circular" wraps).
void reduceImage(const double* image, const std::size_t dims[2], const double* filter, const std::size_t fdims[2],
                 const PyramidGrid& grid, const std::string& edges, double* result);

}  // namespace kelvane::mex
