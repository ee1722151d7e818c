// Morquelin's kernel: the points of a sagittal slice rotated about its centre.
#pragma once

#include <cstddef>

namespace kelvane::mex {

// out: three blocks of A * B values (x, then y, then z), element B * i + j
// for i < A, j < B; a2 = A / 2 and b2 = B / 2 in integer division, c the
// slice (already an integer value).
void sagittalSlicePoints(std::size_t A, std::size_t B, double aTheta, double cTheta, double c, double* out);

}  // namespace kelvane::mex
