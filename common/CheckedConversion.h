// Conversions of doubles into integers that test the value in floating point
// before converting: a float-to-int conversion of NaN, an infinity or a value
// outside the target's range is undefined behaviour in C++.
#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

namespace kelvane {

enum class Rounding {
  TowardZero,        // a C cast: 2.7 -> 2, -2.7 -> -2
  HalfAwayFromZero,  // round(): 2.5 -> 3, -2.5 -> -3
  Down,              // floor(): -0.5 -> -1
};

inline double roundAs(double value, Rounding rounding) {
  switch (rounding) {
    case Rounding::TowardZero: return std::trunc(value);
    case Rounding::HalfAwayFromZero: return std::round(value);
    case Rounding::Down: return std::floor(value);
  }
  return value;
}

// Rounds value as asked and stores it in *out when the result fits Int.
// False, *out untouched, for NaN, infinities and results outside Int's range.
template <class Int>
bool convertToInteger(double value, Rounding rounding, Int* out) {
  static_assert(std::is_integral_v<Int>, "integer targets only");
  const double r = roundAs(value, rounding);
  // Int's minimum and maximum + 1 are 0 or powers of two, exact as doubles;
  // the maximum itself may not be (2^63 - 1 rounds up).
  const double low = static_cast<double>(std::numeric_limits<Int>::min());
  const double highExclusive = std::ldexp(1.0, std::numeric_limits<Int>::digits);
  if (!(r >= low && r < highExclusive)) return false;  // NaN fails here too
  *out = static_cast<Int>(r);
  return true;
}

}  // namespace kelvane
