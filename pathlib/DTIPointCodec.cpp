#include "DTIPointCodec.h"

#include "PortablePaths.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define DTI_POINT_CODEC_X86 1
#endif

namespace {

using DTIPointCodec::Store;

// The vector path stores four points as twelve packed floats.
static_assert(sizeof(Vector3<float>) == 12, "Vector3<float> must be three packed floats");

// Points converted at a time where the stored doubles are first copied out
// in the host's order: they stay in the first-level cache between the copy
// and the transform.
constexpr std::size_t piecePoints = 128;

// One point as every path computes it.
inline Vector3<float> placeOne(double x, double y, double z, const double* m) {
  return Vector3<float>(static_cast<float>(m[0] * x + m[1] * y + m[2] * z + m[3]),
                        static_cast<float>(m[4] * x + m[5] * y + m[6] * z + m[7]),
                        static_cast<float>(m[8] * x + m[9] * y + m[10] * z + m[11]));
}

// Whether every coordinate of n placed points is finite.
bool allFinite(const Vector3<float>* out, std::size_t n) {
  bool finite = true;
  for (std::size_t j = 0; j < n; ++j)
    finite &= std::isfinite(out[j].x) & std::isfinite(out[j].y) & std::isfinite(out[j].z);
  return finite;
}

void placePortable(const double* in, std::size_t n, const double* m, Vector3<float>* out) {
  for (std::size_t j = 0; j < n; ++j, in += 3) out[j] = placeOne(in[0], in[1], in[2], m);
}

#ifdef DTI_POINT_CODEC_X86
bool aligned16(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & 15u) == 0; }

// Whether the transform only translates, so that for finite coordinates
// placeOne's sums reduce exactly to coordinate + translation: with m0 = 1,
// 1 x is x; with m1, m2 = +-0 and y, z finite, the products are signed zeros,
// which leave a nonzero x as it is; for x = +-0 the partial sum is a signed
// zero and the last addition gives m3 (m3 != 0) or +0 (m3 = +0) either way.
// That needs a translation other than -0 and the default floating-point
// environment (round to nearest, no flushing of subnormal values), whose
// control word is read here.
bool translatesOnly(const double* m) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (m[4 * r + c] != (r == c ? 1.0 : 0.0)) return false;
  for (int r = 0; r < 3; ++r) {
    const double t = m[4 * r + 3];
    if (!std::isfinite(t) || (t == 0.0 && std::signbit(t))) return false;
  }
  constexpr unsigned roundingAndFlushing = 0x6000u | 0x8000u | 0x0040u;  // RC, FZ, DAZ
  return (_mm_getcsr() & roundingAndFlushing) == 0;
}

// Four points at a time, one coordinate of the four per register: the same
// products and sums in the same order as placeOne, four lanes wide (this
// file is built without contraction into fused multiply-adds). A transform
// that only translates adds the translation to four points whose twelve
// coordinates are all finite (see translatesOnly); other points take the
// whole product. Streamed stores need 16-byte alignment, which every fourth
// point has; the points before the first such one are placed one by one.
//
// src holds the stored doubles, which on a little-endian host are the
// host's: the vector loads take them where they lie (at any alignment), and
// single points are read through the byte-order helpers.
// Returns whether every placed coordinate is finite.
__attribute__((target("avx"))) bool placeAvx(const unsigned char* src, std::size_t n, const double* m,
                                               Vector3<float>* out, bool stream, bool translationOnly) {
  using kelvane::loadLE;
  auto placeStored = [m](const unsigned char* q) {
    return placeOne(loadLE<double>(q), loadLE<double>(q + 8), loadLE<double>(q + 16), m);
  };
  std::size_t j = 0;
  if (stream)
    for (; j < n && !aligned16(out + j); ++j, src += 24) out[j] = placeStored(src);
  bool finite = allFinite(out, j);
  const __m128 magnitude32 = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 infinity32 = _mm_set1_ps(__builtin_inff());
  __m128 placedFinite = _mm_castsi128_ps(_mm_set1_epi32(-1));
  __m256d c[12];
  for (int k = 0; k < 12; ++k) c[k] = _mm256_set1_pd(m[k]);
  // The translation in the order of four stored points' twelve coordinates.
  const __m256d t0 = _mm256_setr_pd(m[3], m[7], m[11], m[3]);
  const __m256d t1 = _mm256_setr_pd(m[7], m[11], m[3], m[7]);
  const __m256d t2 = _mm256_setr_pd(m[11], m[3], m[7], m[11]);
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
  const __m256d infinity = _mm256_set1_pd(__builtin_inf());
  for (; j + 4 <= n; j += 4, src += 96) {
    const __m256d a = _mm256_loadu_pd(reinterpret_cast<const double*>(src));       // x0 y0 | z0 x1
    const __m256d b = _mm256_loadu_pd(reinterpret_cast<const double*>(src + 32));  // y1 z1 | x2 y2
    const __m256d d = _mm256_loadu_pd(reinterpret_cast<const double*>(src + 64));  // z2 x3 | y3 z3
    __m128 p0, p1, p2;
    const __m256d finite =
        _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(_mm256_and_pd(a, magnitude), infinity, _CMP_LT_OQ),
                                    _mm256_cmp_pd(_mm256_and_pd(b, magnitude), infinity, _CMP_LT_OQ)),
                      _mm256_cmp_pd(_mm256_and_pd(d, magnitude), infinity, _CMP_LT_OQ));
    if (translationOnly && _mm256_movemask_pd(finite) == 0xF) {
      p0 = _mm256_cvtpd_ps(_mm256_add_pd(a, t0));
      p1 = _mm256_cvtpd_ps(_mm256_add_pd(b, t1));
      p2 = _mm256_cvtpd_ps(_mm256_add_pd(d, t2));
    } else {
      const __m256d xy02 = _mm256_blend_pd(a, b, 0xC);          // x0 y0 | x2 y2
      const __m256d zx13 = _mm256_permute2f128_pd(a, d, 0x21);  // z0 x1 | z2 x3
      const __m256d yz13 = _mm256_blend_pd(b, d, 0xC);          // y1 z1 | y3 z3
      const __m256d x = _mm256_shuffle_pd(xy02, zx13, 0xA);
      const __m256d y = _mm256_shuffle_pd(xy02, yz13, 0x5);
      const __m256d z = _mm256_shuffle_pd(zx13, yz13, 0xA);
      __m128 r[3];
      for (int k = 0; k < 3; ++k) {
        __m256d t = _mm256_mul_pd(c[4 * k], x);
        t = _mm256_add_pd(t, _mm256_mul_pd(c[4 * k + 1], y));
        t = _mm256_add_pd(t, _mm256_mul_pd(c[4 * k + 2], z));
        t = _mm256_add_pd(t, c[4 * k + 3]);
        r[k] = _mm256_cvtpd_ps(t);
      }
      // The three coordinate rows back into points.
      const __m128 xy01 = _mm_unpacklo_ps(r[0], r[1]);                          // x0 y0 x1 y1
      const __m128 xy23 = _mm_unpackhi_ps(r[0], r[1]);                          // x2 y2 x3 y3
      const __m128 zzxx = _mm_shuffle_ps(r[2], xy01, _MM_SHUFFLE(2, 2, 0, 0));  // z0 z0 x1 x1
      const __m128 yyzz = _mm_shuffle_ps(xy01, r[2], _MM_SHUFFLE(1, 1, 3, 3));  // y1 y1 z1 z1
      const __m128 zzxx3 = _mm_shuffle_ps(r[2], xy23, _MM_SHUFFLE(2, 2, 2, 2)); // z2 z2 x3 x3
      const __m128 yyzz3 = _mm_shuffle_ps(xy23, r[2], _MM_SHUFFLE(3, 3, 3, 3)); // y3 y3 z3 z3
      p0 = _mm_shuffle_ps(xy01, zzxx, _MM_SHUFFLE(2, 0, 1, 0));                 // x0 y0 z0 x1
      p1 = _mm_shuffle_ps(yyzz, xy23, _MM_SHUFFLE(1, 0, 2, 0));                 // y1 z1 x2 y2
      p2 = _mm_shuffle_ps(zzxx3, yyzz3, _MM_SHUFFLE(2, 0, 2, 0));               // z2 x3 y3 z3
    }
    placedFinite = _mm_and_ps(placedFinite, _mm_cmplt_ps(_mm_and_ps(p0, magnitude32), infinity32));
    placedFinite = _mm_and_ps(placedFinite, _mm_cmplt_ps(_mm_and_ps(p1, magnitude32), infinity32));
    placedFinite = _mm_and_ps(placedFinite, _mm_cmplt_ps(_mm_and_ps(p2, magnitude32), infinity32));
    float* o = reinterpret_cast<float*>(out + j);
    if (stream) {
      _mm_stream_ps(o, p0);
      _mm_stream_ps(o + 4, p1);
      _mm_stream_ps(o + 8, p2);
    } else {
      _mm_storeu_ps(o, p0);
      _mm_storeu_ps(o + 4, p1);
      _mm_storeu_ps(o + 8, p2);
    }
  }
  const std::size_t tail = j;
  for (; j < n; ++j, src += 24) out[j] = placeStored(src);
  // The points placed one by one are read back from the cache, not from
  // streamed memory.
  return finite && _mm_movemask_ps(placedFinite) == 0xF && allFinite(out + tail, n - tail);
}

bool haveAvx() {
  static const bool have = __builtin_cpu_supports("avx");
  return have;
}
#endif

}  // namespace

void DTIPointCodec::copyDoublesLE(const unsigned char* src, std::size_t n, double* out, Store store) {
#ifdef DTI_POINT_CODEC_X86
  // On a little-endian host the stored doubles are the host's, as
  // fromDoublesLE copies them; streamed from the first 16-byte boundary.
  if constexpr (kelvane::kHostIsLittleEndian) {
    if (store == Store::Streamed && !kelvane::portablePathsForced()) {
      std::size_t k = 0;
      if (n > 0 && !aligned16(out)) {
        fromDoublesLE(src, 1, out);
        k = 1;
      }
      // Unaligned vector loads: the stored values lie at any alignment.
      auto at = [src](std::size_t i) { return _mm_loadu_pd(reinterpret_cast<const double*>(src + 8 * i)); };
      for (; k + 8 <= n; k += 8) {
        _mm_stream_pd(out + k, at(k));
        _mm_stream_pd(out + k + 2, at(k + 2));
        _mm_stream_pd(out + k + 4, at(k + 4));
        _mm_stream_pd(out + k + 6, at(k + 6));
      }
      for (; k + 2 <= n; k += 2) _mm_stream_pd(out + k, at(k));
      if (k < n) fromDoublesLE(src + 8 * k, n - k, out + k);
      return;
    }
  }
#endif
  (void)store;
  fromDoublesLE(src, n, out);
}

bool DTIPointCodec::placeFromDoublesLE(const unsigned char* src, std::size_t n, const double* xform,
                                       Vector3<float>* out, Store store) {
#ifdef DTI_POINT_CODEC_X86
  if constexpr (kelvane::kHostIsLittleEndian) {
    if (xform && haveAvx() && !kelvane::portablePathsForced())
      return placeAvx(src, n, xform, out, store == Store::Streamed, translatesOnly(xform));
  }
#endif
  (void)store;
  bool finite = true;
  double native[3 * piecePoints];
  while (n > 0) {
    const std::size_t k = std::min(n, piecePoints);
    fromDoublesLE(src, 3 * k, native);
    if (xform) {
      placePortable(native, k, xform, out);
    } else {
      for (std::size_t j = 0; j < k; ++j)
        out[j] = Vector3<float>(static_cast<float>(native[3 * j]), static_cast<float>(native[3 * j + 1]),
                                static_cast<float>(native[3 * j + 2]));
    }
    finite &= allFinite(out, k);
    src += 24 * k;
    out += k;
    n -= k;
  }
  return finite;
}

std::size_t DTIPointCodec::firstNonFinite(const Vector3<float>* points, std::size_t n) {
  for (std::size_t j = 0; j < n; ++j)
    if (!std::isfinite(points[j].x) || !std::isfinite(points[j].y) || !std::isfinite(points[j].z)) return j;
  return n;
}

void DTIPointCodec::endStreaming() {
#ifdef DTI_POINT_CODEC_X86
  _mm_sfence();
#endif
}
