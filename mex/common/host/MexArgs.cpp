#include "MexArgs.h"

#include <cstddef>
#include <limits>

namespace kelvane::mex {

namespace {

mwSize toMwSize(std::size_t n) {
  if (n > static_cast<std::size_t>(std::numeric_limits<mwSize>::max())) throw Error("%s", kOutOfMemoryText);
  return static_cast<mwSize>(n);
}

}  // namespace

bool isRealDouble(const mxArray* a) { return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a); }

bool isRealNumeric(const mxArray* a) { return mxIsNumeric(a) && !mxIsComplex(a) && !mxIsSparse(a); }

std::size_t numDims(const mxArray* a) { return static_cast<std::size_t>(mxGetNumberOfDimensions(a)); }

std::size_t dimension(const mxArray* a, std::size_t k) {
  if (k >= numDims(a)) return 1;
  return static_cast<std::size_t>(mxGetDimensions(a)[k]);
}

std::vector<std::size_t> dimensions(const mxArray* a) {
  const std::size_t n = numDims(a);
  const mwSize* d = mxGetDimensions(a);
  return std::vector<std::size_t>(d, d + n);
}

std::size_t numElements(const mxArray* a) { return static_cast<std::size_t>(mxGetNumberOfElements(a)); }

std::size_t rows(const mxArray* a) { return static_cast<std::size_t>(mxGetM(a)); }

std::size_t columns(const mxArray* a) { return static_cast<std::size_t>(mxGetN(a)); }

bool hasShape(const mxArray* a, std::initializer_list<std::size_t> dims) {
  if (numDims(a) != dims.size()) return false;
  std::size_t k = 0;
  for (std::size_t d : dims)
    if (dimension(a, k++) != d) return false;
  return true;
}

bool sameSizeIgnoringTrailingOnes(const std::vector<std::size_t>& a, const std::vector<std::size_t>& b) {
  const std::size_t n = a.size() > b.size() ? a.size() : b.size();
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t x = k < a.size() ? a[k] : 1;
    const std::size_t y = k < b.size() ? b[k] : 1;
    if (x != y) return false;
  }
  return true;
}

const double* doubleData(const mxArray* a, std::size_t minCount, const char* refusal) {
  if (!isRealDouble(a) || numElements(a) < minCount) throw Error::verbatim(refusal);
  return mxGetPr(a);
}

double firstElement(const mxArray* a, const char* refusal) {
  if (!(mxIsNumeric(a) || mxIsLogical(a) || mxIsChar(a)) || isEmpty(a)) throw Error::verbatim(refusal);
  return mxGetScalar(a);
}

double realDoubleScalar(const mxArray* a, const char* typeRefusal, const char* sizeRefusal) {
  if (!isRealDouble(a)) throw Error::verbatim(typeRefusal);
  if (numElements(a) != 1) throw Error::verbatim(sizeRefusal);
  return mxGetPr(a)[0];
}

std::string stringValue(const mxArray* a, const char* refusal) {
  if (!mxIsChar(a)) throw Error::verbatim(refusal);
  char* text = mxArrayToString(a);
  if (!text) throw Error::verbatim(refusal);
  std::string result(text);
  mxFree(text);
  return result;
}

mxArray* newDoubleArray(const std::vector<std::size_t>& dims) { return newNumericArray(dims, mxDOUBLE_CLASS); }

mxArray* newNumericArray(const std::vector<std::size_t>& dims, mxClassID classId) {
  std::vector<mwSize> d;
  d.reserve(dims.size());
  for (std::size_t n : dims) d.push_back(toMwSize(n));
  mxArray* a = mxCreateNumericArray(static_cast<mwSize>(d.size()), d.data(), classId, mxREAL);
  if (!a) throw Error("%s", kOutOfMemoryText);
  return a;
}

mxArray* newDoubleMatrix(std::size_t m, std::size_t n) {
  mxArray* a = mxCreateDoubleMatrix(toMwSize(m), toMwSize(n), mxREAL);
  if (!a) throw Error("%s", kOutOfMemoryText);
  return a;
}

double* doubleData(mxArray* a) { return mxGetPr(a); }

mxArray* newDoubleArray(const std::vector<std::size_t>& dims, bool complex, const char* refusal) {
  std::vector<mwSize> d;
  d.reserve(dims.size());
  std::size_t bytes = complex ? 2 * sizeof(double) : sizeof(double);
  for (std::size_t n : dims) {
    if (n > static_cast<std::size_t>(std::numeric_limits<mwSize>::max())) throw Error::verbatim(refusal);
    d.push_back(static_cast<mwSize>(n));
    bytes = checkedProduct({bytes, n}, refusal);
  }
  if (bytes > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max())) throw Error::verbatim(refusal);
  mxArray* a =
      mxCreateNumericArray(static_cast<mwSize>(d.size()), d.data(), mxDOUBLE_CLASS, complex ? mxCOMPLEX : mxREAL);
  if (!a) throw Error::verbatim(refusal);
  return a;
}

}  // namespace kelvane::mex
