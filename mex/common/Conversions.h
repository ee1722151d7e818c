// Argument values turned into integers and sizes, refused with the module's
// own text when they cannot be (NaN, infinite, out of range, overflowing).
#pragma once

#include "CheckedConversion.h"
#include "MexError.h"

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
