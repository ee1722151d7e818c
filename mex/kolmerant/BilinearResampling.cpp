/*
 * Finds a low and high index and a fraction on each axis, then blends four elements of T, stored
 * by columns: row r of column c is T[r + rows * c].
 */
#include "BilinearResampling.h"

#include "ResamplingRules.h"

namespace kelvane::mex {

void resampleBilinear(const double* T, std::size_t rows, std::size_t columns, const double* X, const double* Y,
                      std::size_t count, double* out) {
  double first = 0.0;  // the first output element as it stands
  for (std::size_t i = 0; i < count; ++i) {
    AxisSample r, c;
    if (closedAxis(X[i] - 1.0, rows, &r) && closedAxis(Y[i] - 1.0, columns, &c)) {
      const double top = lerp(T[r.low + rows * c.low], T[r.low + rows * c.high], c.fraction);
      const double bottom = lerp(T[r.high + rows * c.low], T[r.high + rows * c.high], c.fraction);
      out[i] = lerp(top, bottom, r.fraction);
    } else {
      // If element 0 is outside, it and later outside elements become 0.
      out[i] = first;
    }
    if (i == 0) first = out[0];
  }
}

}  // namespace kelvane::mex
