// Projection of mean-removed columns onto complex exponentials.
#pragma once

#include <cstddef>

namespace kelvane::mex {

// For each column j of x (m x n) with mean mu and s = sqrt(sum (x_k - mu)^2)
// and each frequency f_i (k = 0 .. m-1):
//   y(j, i) = sum (x_k - mu) cos(f_i k) / (m s) + i sum (x_k - mu) sin(f_i k) / (m s),
// real parts in yRe, imaginary parts in yIm (n x nf, column-major). A
// constant column has s = 0 and gives NaN. Work buffers of m x (n + 2 nf)
// doubles; the sums are one matrix product (dgemm).
void projectColumns(const double* x, std::size_t m, std::size_t n, const double* f, std::size_t nf, double* yRe,
                    double* yIm);

}  // namespace kelvane::mex
