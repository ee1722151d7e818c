// lastrovin's kernel: the smallest and largest element of a matrix in one
// pass, by the image statistics modules' rule (MinMax.h: a later NaN is
// passed over, a first NaN stays).
#pragma once

#include "MinMax.h"

#include <cstddef>

namespace kelvane::mex {

// The extremes of the n elements; a matrix without elements has none and is
// refused.
Extremes matrixRange(const double* values, std::size_t n);

}  // namespace kelvane::mex
