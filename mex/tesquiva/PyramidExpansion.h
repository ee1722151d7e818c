// tesquiva's kernel: the expansion of an image through a filter into a
// result, with what surrounds the expansion kernels (convolve.h, wrap.h):
// the default STOP, the grid-size check, the odd padding of even filters for
// the rules that need a centre tap, the filter-size check, and reading inputs
// that share memory with the result from copies.
//
// Memory layout: every array is column-major doubles. The image holds one
// value per grid sample, dims[0] x dims[1] (x fastest); the filter is
// fdims[0] x fdims[1]; the result is rdims[0] x rdims[1] and is added into.
// The result may share its data with the image or the filter (a caller that
// adds in place into an array that is also an input): those are then read
// from copies taken before the first write.
#pragma once

#include "Reporter.h"
#include "convolve.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvane::mex {

// The default STOP along an axis: (start / step + dim) * step (start 0-based,
// integer division), saturated at the largest int64, a size too large to
// allocate, never a wrapped one.
std::int64_t defaultExpansionStop(std::int64_t start, std::int64_t step, std::size_t dim);

// True for the rules whose even filters are padded to odd sizes.
bool padsEvenFilters(const std::string& edges);

// The filter padded to odd sizes with a zero row after the last row and/or a
// zero column after the last column; taps keep their indices. fdims is
// updated to the padded sizes.
std::vector<double> paddedToOdd(const double* filt, std::size_t fdims[2]);

// True when [a, a + na) and [b, b + nb) share an element.
bool overlaps(const double* a, std::size_t na, const double* b, std::size_t nb);

struct Expansion {
  const double* image = nullptr;
  std::size_t dims[2] = {0, 0};
  const double* filter = nullptr;
  std::size_t fdims[2] = {0, 0};
  PyramidGrid grid;
  std::string edges;  // "circular" or an edge handler's name
};

// The grid must have the image's size: else the five-line report (the
// image's size, start, step, stop and the result's size rdims), then
// "Image sizes and upsampling args are incompatible!". Needs no result, so a
// gateway asks it before making one.
void requireGridFitsImage(const Expansion& e, const std::size_t rdims[2], Reporter& reporter);

// result += the expansion, in the module's order of checks: the grid must
// have the image's size (else the five-line report, then "Image sizes and
// upsampling args are incompatible!"); even filters are padded for
// reflect1, extend and repeat ("Cannot allocate necessary temporary space"
// when the copy cannot be made); the filter must fit the result (else the
// sizes, then "FILTER dimensions larger than RESULT dimensions."). Failures
// throw mex::Error before the result is touched.
void expandIntoResult(const Expansion& e, double* result, const std::size_t rdims[2], Reporter& reporter);

}  // namespace kelvane::mex
