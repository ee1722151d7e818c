// Linear interpolation on a double grid under the resampling modules' two
// boundary rules. Each rule turns a coordinate along one dimension into the
// two neighbouring 0-based indices and the fraction between them, or says the
// point is outside; the coordinate is tested as a floating value first, so
// NaN and infinities are outside. Other modules' samplers (the registration
// histograms', pelvimorn's) treat borders differently on purpose.
#pragma once

#include <cmath>
#include <cstddef>

namespace kelvane::mex {

struct AxisSample {
  std::size_t low;
  std::size_t high;
  double fraction;
};

// Strict rule, 1-based u along n voxels: inside when 1 <= u < n; low index
// trunc(u) - 1, high index low + 1, fraction u - trunc(u).
inline bool strictAxis(double u, std::size_t n, AxisSample* a) {
  if (!(u >= 1.0 && u < static_cast<double>(n))) return false;
  const double t = std::trunc(u);
  a->low = static_cast<std::size_t>(t) - 1;
  a->high = a->low + 1;
  a->fraction = u - t;
  return true;
}

// Closed rule, 0-based u along n voxels: inside when 0 <= u <= n - 1; low
// index trunc(u), high index min(low + 1, n - 1), fraction u - low.
inline bool closedAxis(double u, std::size_t n, AxisSample* a) {
  if (!(u >= 0.0 && u <= static_cast<double>(n) - 1.0)) return false;
  const double t = std::trunc(u);
  a->low = static_cast<std::size_t>(t);
  a->high = a->low + 1 < n ? a->low + 1 : a->low;
  a->fraction = u - t;
  return true;
}

inline double lerp(double a, double b, double fraction) { return (1.0 - fraction) * a + fraction * b; }

// Trilinear value of a d0 x d1 x d(2) volume (first index fastest),
// interpolating along the first dimension, then the second, then the third.
inline double trilinear(const double* v, std::size_t d0, std::size_t d1, const AxisSample& a0,
                        const AxisSample& a1, const AxisSample& a2) {
  const std::size_t plane = d0 * d1;
  auto along0 = [&](std::size_t j, std::size_t k) {
    const double* row = v + d0 * j + plane * k;
    return lerp(row[a0.low], row[a0.high], a0.fraction);
  };
  const double low = lerp(along0(a1.low, a2.low), along0(a1.high, a2.low), a1.fraction);
  const double high = lerp(along0(a1.low, a2.high), along0(a1.high, a2.high), a1.fraction);
  return lerp(low, high, a2.fraction);
}

}  // namespace kelvane::mex
