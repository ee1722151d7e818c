// prensolk's kernel: every pixel mapped through a lookup table with linear
// interpolation inside it and linear extrapolation from its end pairs.
#pragma once

#include "Reporter.h"

#include <cstddef>

namespace kelvane::mex {

struct LookupTable {
  const double* entries = nullptr;  // at least 2
  std::size_t count = 0;
  double origin = 0;     // the pixel value of entry 1
  double increment = 1;  // pixel value step between entries
};

// With f = (v - origin) / increment and k = trunc(f) held to 0 .. count - 2:
// out = L(k) + (L(k + 1) - L(k)) * (f - k). k held up from below 0 or down
// from above count - 2 prints the left or right extrapolation warning, each
// once per call and only when warnings are on; a NaN pixel gives NaN and no
// warning. An increment not above 0 makes every pixel the first entry.
void applyLookupTable(const double* image, std::size_t n, const LookupTable& lut, bool warnings, Reporter& reporter,
                      double* out);

}  // namespace kelvane::mex
