// sapreltin's kernel: for every discrete Fourier frequency of an X x Y x Z
// grid, the inverse of the 3 x 3 discretised linear-elastic (Navier) operator
// with Lame-like constants a and b.
#pragma once

#include <cstddef>

namespace kelvane::mex {

// out: X x Y x Z x 6 doubles (first index fastest); along the last dimension
// the inverse's entries (1,1), (1,2), (1,3), (2,2), (2,3), (3,3). Where the
// operator's determinant is below 1e-15 in magnitude (the zero frequency
// always), all six are 0. X, Y and Z are at least 1.
void elasticOperatorInverse(double a, double b, std::size_t X, std::size_t Y, std::size_t Z, double* out);

}  // namespace kelvane::mex
