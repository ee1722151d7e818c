// Argument values turned into integers and sizes, refused with the module's
// own text when they cannot be (NaN, infinite, out of range, overflowing).
#pragma once

#include "CheckedConversion.h"
#include "MexError.h"

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>

namespace kelvane::mex {

// value rounded as asked; refused with `refusal` unless the result fits Int.
template <class Int>
Int toInteger(double value, Rounding rounding, const char* refusal) {
  Int out{};
  if (!convertToInteger(value, rounding, &out)) throw Error::verbatim(refusal);
  return out;
}

// A 1-based index given as a double, truncated toward zero, as the 0-based
// position it names among `count` things. False for NaN, infinities and
// values outside 1..count (tested in floating point, before converting).
inline bool toZeroBasedIndex(double value, std::size_t count, std::size_t* out) {
  const double t = std::trunc(value);
  if (!(t >= 1 && t <= static_cast<double>(count))) return false;
  *out = static_cast<std::size_t>(t) - 1;
  return true;
}

// The product of the factors; refused with `refusal` when it overflows size_t.
inline std::size_t checkedProduct(std::initializer_list<std::size_t> factors, const char* refusal) {
  std::size_t product = 1;
  for (std::size_t f : factors) {
    if (f != 0 && product > std::numeric_limits<std::size_t>::max() / f) throw Error::verbatim(refusal);
    product *= f;
  }
  return product;
}

}  // namespace kelvane::mex
