// Bulk conversion of stored runs of coordinates into the library's float
// points: whole runs at once, through the byte-order helpers, in plain loops
// over contiguous memory (vector code where the processor has it).
#pragma once

#include <cstddef>
#include <iterator>
#include <vector>

#include "ByteOrder.h"
#include "Vector3.h"

namespace DTIPointCodec {

// n little-endian doubles into out.
inline void fromDoublesLE(const unsigned char* src, std::size_t n, double* out) {
  kelvane::loadArray<double>(out, src, n, kelvane::Endian::Little);
}

// How a whole-file reader's values reach memory. Streamed stores go past
// the cache: a load of hundreds of megabytes is not read back soon, and an
// ordinary store first reads from memory each line it fills, which costs as
// much of the memory's bandwidth again. Only for memory of a reader's
// blocks; a reader that streamed calls endStreaming() before its pathways
// are handed on.
enum class Store { Cached, Streamed };

// n little-endian doubles into out, as fromDoublesLE.
void copyDoublesLE(const unsigned char* src, std::size_t n, double* out, Store store);

// n points stored as x, y, z little-endian doubles into out[0..n). With
// xform (a 4x4 matrix row by row), each point becomes the first three
// components of xform * (x, y, z, 1), each computed in double as
// ((m0 x + m1 y) + m2 z) + m3; without, (x, y, z). Then narrowed to float.
// Every path gives the same values (a NaN stays a NaN, though which NaN
// the hardware returns where two meet is not fixed). Returns whether every
// placed coordinate is finite (a value beyond the float range is not).
bool placeFromDoublesLE(const unsigned char* src, std::size_t n, const double* xform, Vector3<float>* out,
                        Store store = Store::Cached);

// The index of the first of n points with a coordinate that is not finite;
// n when there is none. Points placed with streamed stores are read only
// after endStreaming().
std::size_t firstNonFinite(const Vector3<float>* points, std::size_t n);

// Orders the streamed stores before whatever the caller stores next.
void endStreaming();

// A random-access iterator over stored values that decodes each value as it
// is read, so that a vector is built straight from the bytes, in one pass and
// one allocation, without first being filled with zeros.
template <typename T, std::size_t Stride, typename Decode>
class DecodingIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = T;

  DecodingIterator(const unsigned char* p, Decode decode) : _p(p), _decode(decode) {}
  T operator*() const { return _decode(_p); }
  T operator[](difference_type i) const { return _decode(_p + i * static_cast<difference_type>(Stride)); }
  DecodingIterator& operator++() { _p += Stride; return *this; }
  DecodingIterator operator++(int) { DecodingIterator t = *this; _p += Stride; return t; }
  DecodingIterator& operator--() { _p -= Stride; return *this; }
  DecodingIterator operator--(int) { DecodingIterator t = *this; _p -= Stride; return t; }
  DecodingIterator& operator+=(difference_type i) { _p += i * static_cast<difference_type>(Stride); return *this; }
  DecodingIterator& operator-=(difference_type i) { _p -= i * static_cast<difference_type>(Stride); return *this; }
  friend DecodingIterator operator+(DecodingIterator a, difference_type i) { return a += i; }
  friend DecodingIterator operator+(difference_type i, DecodingIterator a) { return a += i; }
  friend DecodingIterator operator-(DecodingIterator a, difference_type i) { return a -= i; }
  friend difference_type operator-(const DecodingIterator& a, const DecodingIterator& b) {
    return (a._p - b._p) / static_cast<difference_type>(Stride);
  }
  friend bool operator==(const DecodingIterator& a, const DecodingIterator& b) { return a._p == b._p; }
  friend bool operator!=(const DecodingIterator& a, const DecodingIterator& b) { return a._p != b._p; }
  friend bool operator<(const DecodingIterator& a, const DecodingIterator& b) { return a._p < b._p; }
  friend bool operator>(const DecodingIterator& a, const DecodingIterator& b) { return a._p > b._p; }
  friend bool operator<=(const DecodingIterator& a, const DecodingIterator& b) { return a._p <= b._p; }
  friend bool operator>=(const DecodingIterator& a, const DecodingIterator& b) { return a._p >= b._p; }

 private:
  const unsigned char* _p;
  Decode _decode;
};

// n points as placeFromDoublesLE places them, appended to out (a
// DTIBlockVector of points).
// Returns whether every appended coordinate is finite.
template <typename PointList>
inline bool appendFromDoublesLE(const unsigned char* src, std::size_t n, const double* xform, PointList& out) {
  return placeFromDoublesLE(src, n, xform, out.appendForWriting(nullptr, n));
}

// n points stored as x, y, z big-endian floats appended to out.
template <typename PointList>
inline void appendFromFloatsBE(const unsigned char* src, std::size_t n, PointList& out) {
  using kelvane::loadBE;
  auto decode = [](const unsigned char* q) {
    return Vector3<float>(loadBE<float>(q), loadBE<float>(q + 4), loadBE<float>(q + 8));
  };
  using It = DecodingIterator<Vector3<float>, 12, decltype(decode)>;
  out.insert(out.end(), It(src, decode), It(src + 12 * n, decode));
}

}  // namespace DTIPointCodec
