// Argument values turned into integers and sizes, refused with the module's
// own text when they cannot be (NaN, infinite, out of range, overflowing).
#pragma once

#include "CheckedConversion.h"
#include "MexError.h"

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <vector>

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

// The size of an array a module asks the host for.
struct ArraySize {
  std::size_t elements = 0;
  std::size_t bytes = 0;
};

// The element count and byte size of an array of `dims` whose elements take
// elementSize bytes each, both computed with overflow checks: refused with
// `refusal` unless the count and every dimension are at most maxElements (the
// host's index type) and the bytes at most what an allocator can hand out
// (PTRDIFF_MAX). A host that multiplied them itself could wrap and hand back
// a smaller array.
inline ArraySize checkedArraySize(const std::vector<std::size_t>& dims, std::size_t elementSize,
                                  std::size_t maxElements, const char* refusal) {
  ArraySize size;
  size.elements = 1;
  for (std::size_t d : dims) {  // each dimension fits too, also after a zero one
    if (d > maxElements || (d != 0 && size.elements > maxElements / d)) throw Error::verbatim(refusal);
    size.elements *= d;
  }
  const std::size_t maxBytes = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());
  if (elementSize != 0 && size.elements > maxBytes / elementSize) throw Error::verbatim(refusal);
  size.bytes = size.elements * elementSize;
  return size;
}

// Whether an array the host gave can be written as one of `asked`: exactly
// as many elements, and data behind them unless there are none. Anything
// else (a host that ran short, or wrapped its own size arithmetic) is an
// error, never written into.
inline bool isArrayAsAsked(const ArraySize& asked, std::size_t givenElements, bool hasData) {
  return givenElements == asked.elements && (asked.elements == 0 || hasData);
}

}  // namespace kelvane::mex
