// Bulk conversion of stored runs of coordinates into the library's float
// points: whole runs at once, through the byte-order helpers, in plain loops
// over contiguous memory that the compiler turns into vector code.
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

// n points stored as x, y, z little-endian doubles, appended to out. With
// xform (a 4x4 matrix row by row), each point becomes the first three
// components of xform * (x, y, z, 1), computed in double; without, (x, y, z).
// Then narrowed to float.
template <typename PointList>
inline void appendFromDoublesLE(const unsigned char* src, std::size_t n, const double* xform, PointList& out) {
  using kelvane::loadLE;
  if (!xform) {
    auto decode = [](const unsigned char* q) {
      return Vector3<float>(static_cast<float>(loadLE<double>(q)), static_cast<float>(loadLE<double>(q + 8)),
                            static_cast<float>(loadLE<double>(q + 16)));
    };
    using It = DecodingIterator<Vector3<float>, 24, decltype(decode)>;
    out.insert(out.end(), It(src, decode), It(src + 24 * n, decode));
    return;
  }
  struct Placed {
    double m[12];
    Vector3<float> operator()(const unsigned char* q) const {
      const double x = loadLE<double>(q), y = loadLE<double>(q + 8), z = loadLE<double>(q + 16);
      return Vector3<float>(static_cast<float>(m[0] * x + m[1] * y + m[2] * z + m[3]),
                            static_cast<float>(m[4] * x + m[5] * y + m[6] * z + m[7]),
                            static_cast<float>(m[8] * x + m[9] * y + m[10] * z + m[11]));
    }
  } decode{};
  for (int i = 0; i < 12; ++i) decode.m[i] = xform[i];
  using It = DecodingIterator<Vector3<float>, 24, Placed>;
  out.insert(out.end(), It(src, decode), It(src + 24 * n, decode));
}

// n little-endian doubles appended to out.
template <typename ValueList>
inline void appendFromDoublesLE(const unsigned char* src, std::size_t n, ValueList& out) {
  auto decode = [](const unsigned char* q) { return kelvane::loadLE<double>(q); };
  using It = DecodingIterator<double, 8, decltype(decode)>;
  out.insert(out.end(), It(src, decode), It(src + 8 * n, decode));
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
