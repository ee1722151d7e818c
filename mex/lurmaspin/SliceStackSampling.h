// lurmaspin's kernel: trilinear samples of a stack of slices at given points.
#pragma once

#include <cstddef>

namespace kelvane::mex {

// volume: dims[0] x dims[1] x dims[2] doubles (rows, columns, slices; first
// index fastest). samp: count x 3 (column-major), 1-based: column 1 along the
// columns, column 2 along the rows, column 3 the slice. Strict rule on every
// axis (1 <= u < size inside); a point outside any gets badval.
void sampleSliceStack(const double* volume, const std::size_t dims[3], const double* samp, std::size_t count,
                      double badval, double* out);

}  // namespace kelvane::mex
