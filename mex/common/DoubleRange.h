// Working across the whole double range. Lengths, cross products and
// squared distances overflow long before the coordinates they come from (a
// squared edge of 1e160 is beyond 1.8e308) and lose their digits to
// underflow as early on the small side, while the kernels' absolute guards
// (1e-14 added to a length) swamp lengths near them. A kernel therefore
// multiplies its input by a power of two that brings the largest magnitude
// into [0.5, 1) when that magnitude lies outside the window where its
// arithmetic is safe, works there, and multiplies its scale-carrying results
// back. Powers of two are exact, so within the window nothing changes at all
// and outside it only the unavoidable roundings of the results remain.
#pragma once

#include "MexError.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace kelvane::mex {

// 2^e for exponents of normal doubles, exact (for constants).
constexpr double powerOfTwo(int e) {
  double r = 1;
  for (; e > 0; --e) r *= 2;
  for (; e < 0; ++e) r /= 2;
  return r;
}

// Binary exponents e such that the largest magnitude m, 2^(e-1) <= m < 2^e,
// is taken as it is when low <= e <= high; `from` and `below` are those
// bounds on m (2^(low-1) and 2^high), worked out when compiling.
struct MagnitudeWindow {
  int low;
  int high;
  double from;
  double below;
};
constexpr MagnitudeWindow magnitudeWindow(int low, int high) {
  return {low, high, powerOfTwo(low - 1), powerOfTwo(high)};
}

// Kernels with absolute guards or single-precision steps (mesh normals and
// smoothing, VTK's filters, curvature): 2^-20 (about 1e-6) up to 2^21 (about
// 2e6), where a guard of 1e-14 costs less than 1e-8 relative and a length to
// the fourth power stays within single precision.
inline constexpr MagnitudeWindow kGuardedWindow = magnitudeWindow(-19, 21);
// Kernels whose only hazard is squares and products of a few terms
// overflowing or turning subnormal: as LAPACK's eigensolvers, which scale
// outside sqrt(safe minimum / eps) .. its inverse (about 2^-485 .. 2^485).
inline constexpr MagnitudeWindow kSquaresWindow = magnitudeWindow(-480, 480);

// Multiplication by 2^exponent(), one for a whole set of values.
class PowerOfTwoScale {
 public:
  PowerOfTwoScale() = default;

  // The scale for a set whose largest magnitude is `largest`: none when it is
  // 0 or not finite or within `window`, else the one bringing it into [0.5, 1).
  static PowerOfTwoScale forLargest(double largest, MagnitudeWindow window) {
    PowerOfTwoScale s;
    // Two comparisons on the common path; frexp only outside the window.
    if (!(largest > 0) || !std::isfinite(largest) ||
        (largest >= window.from && largest < window.below))
      return s;
    int e = 0;
    std::frexp(largest, &e);
    if (e < window.low || e > window.high) s.m_exponent = -e;
    return s;
  }

  bool isIdentity() const { return m_exponent == 0; }
  int exponent() const { return m_exponent; }

  // Into the working range, and a value of the same dimension back out.
  double apply(double v) const { return m_exponent == 0 ? v : std::ldexp(v, m_exponent); }
  double undo(double v) const { return m_exponent == 0 ? v : std::ldexp(v, -m_exponent); }
  // A squared length back out (Inf when beyond the double range).
  double undoSquared(double v) const { return m_exponent == 0 ? v : std::ldexp(v, -2 * m_exponent); }

  void applyTo(double* v, std::size_t n) const {
    if (m_exponent != 0)
      for (std::size_t i = 0; i < n; ++i) v[i] = std::ldexp(v[i], m_exponent);
  }
  void undoOn(double* v, std::size_t n) const {
    if (m_exponent != 0)
      for (std::size_t i = 0; i < n; ++i) v[i] = std::ldexp(v[i], -m_exponent);
  }
  // v[0 .. n) scaled into a new array.
  std::vector<double> scaledCopy(const double* v, std::size_t n) const {
    std::vector<double> out(v, v + n);
    applyTo(out.data(), n);
    return out;
  }

 private:
  int m_exponent = 0;
};

// The largest finite magnitude among v[0 .. n) (0 for none); NaN and
// infinities are passed over, as the kernels leave them to their own rules.
inline double largestMagnitude(const double* v, std::size_t n, double largest = 0) {
  for (std::size_t i = 0; i < n; ++i) {
    const double a = std::fabs(v[i]);
    if (a > largest && a <= 1.7976931348623157e308) largest = a;
  }
  return largest;
}

// sqrt(dx^2 + dy^2 + dz^2) without squares that overflow or vanish: the
// plain sum within kSquaresWindow (bit for bit), scaled by a power of two
// outside it. Inf only when the length itself is beyond the double range.
inline double length3(double dx, double dy, double dz) {
  double largest = std::fabs(dx);
  if (std::fabs(dy) > largest) largest = std::fabs(dy);
  if (std::fabs(dz) > largest) largest = std::fabs(dz);
  const PowerOfTwoScale s = PowerOfTwoScale::forLargest(largest, kSquaresWindow);
  if (s.isIdentity()) return std::sqrt(dx * dx + dy * dy + dz * dz);
  dx = s.apply(dx), dy = s.apply(dy), dz = s.apply(dz);
  return s.undo(std::sqrt(dx * dx + dy * dy + dz * dz));
}

// The largest finite magnitude and whether every value is finite, in one
// pass; a survey adds each array it is given.
struct MagnitudeSurvey {
  double largest = 0;
  bool allFinite = true;

  MagnitudeSurvey& add(const double* v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const double a = std::fabs(v[i]);
      if (!(a <= 1.7976931348623157e308))
        allFinite = false;
      else if (a > largest)
        largest = a;
    }
    return *this;
  }
};

inline bool allFinite(const double* v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// A result of finite input that came out beyond the double range (or NaN on
// the way there) is refused rather than returned: throws
// "<what> are not representable as finite doubles." unless v[0 .. n) are
// all finite.
inline void requireRepresentable(const double* v, std::size_t n, const char* what) {
  if (!allFinite(v, n)) throw Error("%s are not representable as finite doubles.", what);
}

}  // namespace kelvane::mex
