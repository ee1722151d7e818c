// Bulk conversion of stored runs of coordinates into the library's float
// points: whole runs at once, through the byte-order helpers, in plain loops
// over contiguous memory that the compiler turns into vector code.
#pragma once

#include <cstddef>

#include "ByteOrder.h"
#include "Vector3.h"

namespace DTIPointCodec {

// n points stored as x, y, z little-endian doubles. With xform (a 4x4 matrix
// row by row), each point becomes the first three components of
// xform * (x, y, z, 1), computed in double; without, (x, y, z). Then narrowed
// to float.
inline void fromDoublesLE(const unsigned char* src, std::size_t n, const double* xform, Vector3<float>* out) {
  using kelvane::loadLE;
  if (!xform) {
    for (std::size_t j = 0; j < n; ++j, src += 24)
      out[j] = Vector3<float>(static_cast<float>(loadLE<double>(src)), static_cast<float>(loadLE<double>(src + 8)),
                              static_cast<float>(loadLE<double>(src + 16)));
    return;
  }
  double m[12];
  for (int i = 0; i < 12; ++i) m[i] = xform[i];
  for (std::size_t j = 0; j < n; ++j, src += 24) {
    const double x = loadLE<double>(src), y = loadLE<double>(src + 8), z = loadLE<double>(src + 16);
    out[j] = Vector3<float>(static_cast<float>(m[0] * x + m[1] * y + m[2] * z + m[3]),
                            static_cast<float>(m[4] * x + m[5] * y + m[6] * z + m[7]),
                            static_cast<float>(m[8] * x + m[9] * y + m[10] * z + m[11]));
  }
}

// n points stored as x, y, z big-endian floats.
inline void fromFloatsBE(const unsigned char* src, std::size_t n, Vector3<float>* out) {
  using kelvane::loadBE;
  for (std::size_t j = 0; j < n; ++j, src += 12)
    out[j] = Vector3<float>(loadBE<float>(src), loadBE<float>(src + 4), loadBE<float>(src + 8));
}

// n little-endian doubles.
inline void fromDoublesLE(const unsigned char* src, std::size_t n, double* out) {
  kelvane::loadArray<double>(out, src, n, kelvane::Endian::Little);
}

}  // namespace DTIPointCodec
