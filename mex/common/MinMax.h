// Smallest and largest element in one pass, as the image statistics modules
// take them: both start at the first element and move only on a strictly
// smaller or larger one, so a later NaN is passed over and a first NaN stays.
#pragma once

#include <cstddef>

namespace kelvane::mex {

struct Extremes {
  double min;
  double max;
};

// count must be at least 1.
inline Extremes extremes(const double* values, std::size_t count) {
  double mn = values[0];
  double mx = values[0];
  for (std::size_t i = 1; i < count; ++i) {
    const double v = values[i];
    // mn <= mx always holds (or both are NaN), so a value below mn is never
    // above mx: two plain updates give what "lower, else raise" gives.
    mn = v < mn ? v : mn;
    mx = v > mx ? v : mx;
  }
  return {mn, mx};
}

}  // namespace kelvane::mex
