// The matrix product of the max-times algebra.
#pragma once

#include <cstddef>

namespace kelvane::mex {

// c (na x nb) with c(i, j) the largest a(r, i) * b(r, j) over the m rows r,
// as a scan from r = 0 that replaces its value only by a strictly larger
// product finds it (a NaN first product stays; later NaNs never replace; of
// equal zeros the first one's sign is kept). With no rows every c is -Inf.
void maxProduct(const double* a, std::size_t m, std::size_t na, const double* b, std::size_t nb, double* c);

}  // namespace kelvane::mex
