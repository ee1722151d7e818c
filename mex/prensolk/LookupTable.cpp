/*
 * Each pixel becomes a fractional table position, and the line through a neighbouring pair of
 * entries gives its value. Positions beyond the table keep the end pair, so one formula both
 * interpolates and extrapolates.
 */
#include "LookupTable.h"

#include <cmath>

namespace kelvane::mex {

void applyLookupTable(const double* image, std::size_t n, const LookupTable& lut, bool warnings, Reporter& reporter,
                      double* out) {
  const double* L = lut.entries;
  // Negated so that a NaN increment also ends here, before the division.
  if (!(lut.increment > 0.0)) {
    for (std::size_t i = 0; i < n; ++i) out[i] = L[0];
    return;
  }
  const double lastPair = static_cast<double>(lut.count - 2);
  bool warnedLeft = !warnings, warnedRight = !warnings;
  for (std::size_t i = 0; i < n; ++i) {
    const double f = (image[i] - lut.origin) / lut.increment;
    // Tested as a floating value before it becomes an index.
    const double t = std::trunc(f);
    std::size_t k;
    // A position of -0.5 truncates to -0, which is not below 0, so it extrapolates without a
    // warning.
    if (t < 0.0) {
      k = 0;
      if (!warnedLeft) {
        reporter.print("Warning: Extrapolating to left of lookup table...\n");
        warnedLeft = true;
      }
    } else if (t > lastPair) {
      k = lut.count - 2;
      if (!warnedRight) {
        reporter.print("Warning: Extrapolating to right of lookup table...\n");
        warnedRight = true;
      }
    } else if (t >= 0.0) {
      k = static_cast<std::size_t>(t);
    } else {  // NaN
      out[i] = f;
      continue;
    }
    // With entries 10, 20, 40 and f = 2.5, k is held at 1: 20 + 20 * 1.5 = 50.
    out[i] = L[k] + (L[k + 1] - L[k]) * (f - static_cast<double>(k));
  }
}

}  // namespace kelvane::mex
