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

namespace detail {
// The first element equal to value (its sign, for a zero).
inline double firstEqual(const double* values, std::size_t count, double value) {
  for (std::size_t i = 0; i < count; ++i)
    if (values[i] == value) return values[i];
  return value;
}
}  // namespace detail

// count must be at least 1.
inline Extremes extremes(const double* values, std::size_t count) {
  // mn <= mx always holds (or both are NaN), so a value below mn is never
  // above mx: two plain updates give what "lower, else raise" gives. Eight
  // lanes, each starting at the first element, keep the updates independent
  // (the compiler turns them into vector minimum and maximum); merged, they
  // give the same extremes, up to which of +0 and -0 is kept, settled below.
  constexpr std::size_t kLanes = 8;
  double mn[kLanes], mx[kLanes];
  for (std::size_t l = 0; l < kLanes; ++l) mn[l] = mx[l] = values[0];
  std::size_t i = 1;
  for (; i + kLanes <= count; i += kLanes) {
    for (std::size_t l = 0; l < kLanes; ++l) {
      const double v = values[i + l];
      mn[l] = v < mn[l] ? v : mn[l];
      mx[l] = v > mx[l] ? v : mx[l];
    }
  }
  for (; i < count; ++i) {
    const double v = values[i];
    mn[0] = v < mn[0] ? v : mn[0];
    mx[0] = v > mx[0] ? v : mx[0];
  }
  Extremes e{mn[0], mx[0]};
  for (std::size_t l = 1; l < kLanes; ++l) {
    e.min = mn[l] < e.min ? mn[l] : e.min;
    e.max = mx[l] > e.max ? mx[l] : e.max;
  }
  // The one-pass rule keeps the first element equal to the extreme.
  if (e.min == 0) e.min = detail::firstEqual(values, count, 0.0);
  if (e.max == 0) e.max = detail::firstEqual(values, count, 0.0);
  return e;
}

}  // namespace kelvane::mex
