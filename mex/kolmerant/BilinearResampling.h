// kolmerant's kernel: a matrix resampled bilinearly at given positions.
#pragma once

#include <cstddef>

namespace kelvane::mex {

// For every element i (linear order) of the output, the value of the
// rows x columns matrix T at row X(i) - 1 and column Y(i) - 1 (X, Y 1-based;
// count elements each), closed rule, interpolated along the columns first,
// then the rows. An element outside takes the value the first output element
// holds at that moment (0 while it is unset or was itself outside).
void resampleBilinear(const double* T, std::size_t rows, std::size_t columns, const double* X, const double* Y,
                      std::size_t count, double* out);

}  // namespace kelvane::mex
