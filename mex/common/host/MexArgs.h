// Argument helpers written once for every module: class and shape tests,
// sizes as size_t (mwSize is signed in Octave), checked data access, scalar
// values, integer conversions and outputs. Checks that fail throw mex::Error
// with the text the caller gives; run() (MexHost.h) raises it.
//
// "No data" means no elements: Octave's empty arrays still have a data
// pointer, MATLAB's may not, so code tests counts, never pointers.
#pragma once

#include "Conversions.h"
#include "MexError.h"
#include "mex.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace kelvane::mex {

// --- classes
// double, real (no imaginary part) and full (not sparse).
bool isRealDouble(const mxArray* a);
// Any numeric class, real and full.
bool isRealNumeric(const mxArray* a);

// --- sizes
std::size_t numDims(const mxArray* a);
// Size along dimension k (0-based); 1 beyond the last dimension.
std::size_t dimension(const mxArray* a, std::size_t k);
std::vector<std::size_t> dimensions(const mxArray* a);
std::size_t numElements(const mxArray* a);
inline bool isEmpty(const mxArray* a) { return numElements(a) == 0; }
// M, and N as the product of all dimensions after the first.
std::size_t rows(const mxArray* a);
std::size_t columns(const mxArray* a);
// Exactly these dimensions (as many as listed, each equal).
bool hasShape(const mxArray* a, std::initializer_list<std::size_t> dims);
// Dimensions equal once trailing singletons are dropped (X x Y x 1 matches X x Y).
bool sameSizeIgnoringTrailingOnes(const std::vector<std::size_t>& a, const std::vector<std::size_t>& b);

// --- data
// The elements of a real full double array of at least minCount elements;
// otherwise throws `refusal`. Never dereference beyond numElements(a).
const double* doubleData(const mxArray* a, std::size_t minCount, const char* refusal);
// The first element of a numeric, logical or char array as a double; an
// empty array or another class throws `refusal`.
double firstElement(const mxArray* a, const char* refusal);
// firstElement rounded as asked; throws `refusal` unless it fits Int (NaN,
// infinities and out-of-range values are refused before any conversion).
template <class Int>
Int integerValue(const mxArray* a, Rounding rounding, const char* refusal) {
  return toInteger<Int>(firstElement(a, refusal), rounding, refusal);
}
// The one element of a real full double array: another class throws
// `typeRefusal`, another element count `sizeRefusal`.
double realDoubleScalar(const mxArray* a, const char* typeRefusal, const char* sizeRefusal);
// The text of a char array, whole (an embedded NUL ends nothing); another
// class throws `refusal`.
std::string stringValue(const mxArray* a, const char* refusal);
// The elements of a real full double array of exactly `count` elements, each
// rounded as asked into Int: another class throws `classRefusal`, another
// count `countRefusal`, a value that does not fit Int (NaN, infinite, out of
// range) `valueRefusal`. Further range checks are the caller's.
template <class Int>
std::vector<Int> integerElements(const mxArray* a, std::size_t count, Rounding rounding, const char* classRefusal,
                                 const char* countRefusal, const char* valueRefusal) {
  if (!isRealDouble(a)) throw Error::verbatim(classRefusal);
  if (numElements(a) != count) throw Error::verbatim(countRefusal);
  const double* d = mxGetPr(a);
  std::vector<Int> out;
  out.reserve(count);
  for (std::size_t k = 0; k < count; ++k) out.push_back(toInteger<Int>(d[k], rounding, valueRefusal));
  return out;
}

// --- outputs
// Every array a module hands the host is made here, through one checked path:
// the element count and byte size are computed with overflow checks before
// the host is asked, and a size that cannot be represented, a host that gives
// no array, or one with fewer elements than asked (or no data behind them) is
// refused with `refusal` (the module's size message), never written into. A
// host that raises its own error on a failed allocation (Octave) does so.
// Numeric arrays are zeroed, cells empty.
mxArray* newNumericArray(const std::vector<std::size_t>& dims, mxClassID classId, const char* refusal = kOutOfMemoryText);
mxArray* newDoubleArray(const std::vector<std::size_t>& dims, const char* refusal = kOutOfMemoryText);
// A double array with an imaginary part when `complex`.
mxArray* newDoubleArray(const std::vector<std::size_t>& dims, bool complex, const char* refusal);
mxArray* newDoubleMatrix(std::size_t m, std::size_t n, const char* refusal = kOutOfMemoryText);
mxArray* newDoubleScalar(double value);
mxArray* newLogicalMatrix(std::size_t m, std::size_t n, const char* refusal = kOutOfMemoryText);
mxArray* newCellMatrix(std::size_t m, std::size_t n, const char* refusal = kOutOfMemoryText);
// An m x n structure array with these fields, each element's fields empty.
mxArray* newStructMatrix(std::size_t m, std::size_t n, std::initializer_list<const char*> fields,
                         const char* refusal = kOutOfMemoryText);
double* doubleData(mxArray* a);

}  // namespace kelvane::mex
