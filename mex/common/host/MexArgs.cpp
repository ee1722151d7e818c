/*
 * Wraps the host's array calls in two halves. The checked readers test class and size before they
 * take a pointer or value, and throw the caller's refusal text. The makers only choose kind, class
 * and shape; createArray does the work, going from the bytes per element through the size check to
 * the host call and a test of what came back.
 */
#include "MexArgs.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace kelvane::mex {

bool isRealDouble(const mxArray* a) { return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a); }

bool isRealNumeric(const mxArray* a) { return mxIsNumeric(a) && !mxIsComplex(a) && !mxIsSparse(a); }

std::size_t numDims(const mxArray* a) { return static_cast<std::size_t>(mxGetNumberOfDimensions(a)); }

std::size_t dimension(const mxArray* a, std::size_t k) {
  // The host's dimension list has only numDims entries, so a larger k must not index it: a 3 x 4
  // array gives 1 for k = 2.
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
  // The loop looks only at the listed dimensions, so without this test a 3 x 4 x 2 array would
  // pass for {3, 4}.
  if (numDims(a) != dims.size()) return false;
  std::size_t k = 0;
  for (std::size_t d : dims)
    if (dimension(a, k++) != d) return false;
  return true;
}

bool sameSizeIgnoringTrailingOnes(const std::vector<std::size_t>& a, const std::vector<std::size_t>& b) {
  // Running to the longer length pads the shorter list with ones: {5, 6} equals {5, 6, 1}, but {5,
  // 6, 2} fails at k = 2, where 2 meets 1.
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
  // The empty test comes before mxGetScalar, which reads the first element.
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
  // The host allocated this text, so it is freed through the host once copied.
  mxFree(text);
  // The host's text ends at an embedded NUL. Such a text is taken whole (a
  // character beyond ASCII as 0x1a), so that it matches no name it starts with.
  const std::size_t n = numElements(a);
  const mxChar* chars = mxGetChars(a);
  if (chars && std::find(chars, chars + n, mxChar(0)) != chars + n) {
    // For "zero", a NUL and "x", the host's copy stopped at "zero"; the rebuilt string has all 6
    // characters.
    result.clear();
    for (std::size_t k = 0; k < n; ++k) {
      const auto code = static_cast<unsigned long>(chars[k]);
      result += code < 128 ? static_cast<char>(code) : '\x1a';
    }
  }
  return result;
}

namespace {

enum class ArrayKind { Numeric, Logical, Cell, Struct };

// Bytes of one real element. classId matters only for Numeric, which leaves the first switch for
// the second; the other kinds return before it is read. A class not listed throws instead of
// yielding a guessed size.
std::size_t elementSize(ArrayKind kind, mxClassID classId) {
  switch (kind) {
    case ArrayKind::Logical: return sizeof(mxLogical);
    case ArrayKind::Cell: return sizeof(mxArray*);
    case ArrayKind::Struct: return sizeof(mxArray*);  // per field; the count of fields is checked by the caller
    case ArrayKind::Numeric: break;
  }
  switch (classId) {
    case mxDOUBLE_CLASS:
    case mxINT64_CLASS:
    case mxUINT64_CLASS: return 8;
    case mxSINGLE_CLASS:
    case mxINT32_CLASS:
    case mxUINT32_CLASS: return 4;
    case mxINT16_CLASS:
    case mxUINT16_CLASS: return 2;
    case mxINT8_CLASS:
    case mxUINT8_CLASS: return 1;
    default: break;
  }
  throw Error("No numeric class %d.", static_cast<int>(classId));
}

// The one path by which modules ask the host for arrays.
mxArray* createArray(ArrayKind kind, const std::vector<std::size_t>& dims, mxClassID classId, bool complex,
                     const char* refusal, const std::vector<const char*>& fields = {}) {
  // mwSize may be signed, so its own maximum is the limit, not that of size_t.
  const std::size_t maxElements = static_cast<std::size_t>(std::numeric_limits<mwSize>::max());
  // Real and imaginary parts each take the element size, so a complex double counts 16 bytes.
  std::size_t bytes = elementSize(kind, classId) * (complex ? 2 : 1);
  if (kind == ArrayKind::Struct) {
    // Keeps the field count within the int that mxCreateStructArray takes, and the product below
    // from overflowing.
    if (fields.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) / sizeof(mxArray*))
      throw Error::verbatim(refusal);
    // Each element holds one pointer per field: 3 fields of 8-byte pointers make 24 bytes. No
    // fields counts as one, so the size never becomes zero.
    bytes *= fields.empty() ? 1 : fields.size();
  }
  // Must precede the casts to mwSize and the host call, which rely on sizes already checked.
  const ArraySize size = checkedArraySize(dims, bytes, maxElements, refusal);
  std::vector<mwSize> d;
  d.reserve(dims.size());
  for (std::size_t n : dims) d.push_back(static_cast<mwSize>(n));  // each checked to fit
  const mwSize nd = static_cast<mwSize>(d.size());
  mxArray* a = nullptr;
  switch (kind) {
    case ArrayKind::Numeric:
      a = mxCreateNumericArray(nd, d.data(), classId, complex ? mxCOMPLEX : mxREAL);
      break;
    case ArrayKind::Logical:
      a = mxCreateLogicalArray(nd, d.data());
      break;
    case ArrayKind::Cell:
      a = mxCreateCellArray(nd, d.data());
      break;
    case ArrayKind::Struct: {
      // The host call takes a pointer to non-const entries, which the const fields cannot give,
      // hence the copy.
      std::vector<const char*> names(fields);
      a = mxCreateStructArray(nd, d.data(), static_cast<int>(names.size()), names.data());
      break;
    }
  }
  if (!a) throw Error::verbatim(refusal);
  // A cell's or structure's elements are set later; numeric and logical data
  // must be there.
  bool hasData = kind == ArrayKind::Cell || kind == ArrayKind::Struct || mxGetData(a) != nullptr;
  if (complex) hasData = hasData && mxGetImagData(a) != nullptr;
  if (!isArrayAsAsked(size, numElements(a), hasData)) {
    // The array has not been handed to a caller yet, so it is released here before the throw.
    mxDestroyArray(a);
    throw Error::verbatim(refusal);
  }
  return a;
}

}  // namespace

mxArray* newNumericArray(const std::vector<std::size_t>& dims, mxClassID classId, const char* refusal) {
  return createArray(ArrayKind::Numeric, dims, classId, false, refusal);
}

mxArray* newDoubleArray(const std::vector<std::size_t>& dims, const char* refusal) {
  // Passes real explicitly; the overload below lets the caller ask for an imaginary part.
  return createArray(ArrayKind::Numeric, dims, mxDOUBLE_CLASS, false, refusal);
}

mxArray* newDoubleArray(const std::vector<std::size_t>& dims, bool complex, const char* refusal) {
  return createArray(ArrayKind::Numeric, dims, mxDOUBLE_CLASS, complex, refusal);
}

mxArray* newDoubleMatrix(std::size_t m, std::size_t n, const char* refusal) {
  return createArray(ArrayKind::Numeric, {m, n}, mxDOUBLE_CLASS, false, refusal);
}

mxArray* newDoubleScalar(double value) {
  mxArray* a = newDoubleMatrix(1, 1);
  *doubleData(a) = value;
  return a;
}

mxArray* newLogicalMatrix(std::size_t m, std::size_t n, const char* refusal) {
  return createArray(ArrayKind::Logical, {m, n}, mxLOGICAL_CLASS, false, refusal);
}

mxArray* newCellMatrix(std::size_t m, std::size_t n, const char* refusal) {
  return createArray(ArrayKind::Cell, {m, n}, mxCELL_CLASS, false, refusal);
}

mxArray* newStructMatrix(std::size_t m, std::size_t n, std::initializer_list<const char*> fields, const char* refusal) {
  return createArray(ArrayKind::Struct, {m, n}, mxSTRUCT_CLASS, false, refusal,
                     std::vector<const char*>(fields.begin(), fields.end()));
}

// Tests nothing, unlike the const overload, so it suits double arrays whose class is already
// known, such as those newDoubleArray returns.
double* doubleData(mxArray* a) { return mxGetPr(a); }

}  // namespace kelvane::mex
