/*
 * Builds the output one line along the first dimension at a time. correlateValid turns the filter
 * into a list of voxel offsets and points one input at each tap for the current line; addAllTaps
 * then adds these in groups of up to eight. The size arithmetic is unsigned, so the filter has to
 * fit inside the image.
 */
#include "ValidCorrelation.h"

#include <algorithm>
#include <vector>

namespace kelvane::mex {

namespace {

// acc[i] += sum over k < K of w[k] * in[k][i * stride], for i < n. K taps a
// pass: the line is loaded and stored once for all of them.
template <std::size_t K, bool UnitStride>
void addTaps(double* __restrict acc, std::size_t n, std::size_t stride, const double* const* in,
             const double* w) {
  const double* p[K];
  double c[K];
  for (std::size_t k = 0; k < K; ++k) {
    p[k] = in[k];
    c[k] = w[k];
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = UnitStride ? i : i * stride;
    double s = 0.0;
    for (std::size_t k = 0; k < K; ++k) s += c[k] * p[k][at];
    acc[i] += s;
  }
}

template <bool UnitStride>
void addAllTaps(double* acc, std::size_t n, std::size_t stride, const double* const* in, const double* w,
                std::size_t taps) {
  // 27 taps make three passes of eight and one of three. The switch turns the remainder into a
  // template argument, so the inner loop has a fixed length there too.
  std::size_t k = 0;
  for (; k + 8 <= taps; k += 8) addTaps<8, UnitStride>(acc, n, stride, in + k, w + k);
  switch (taps - k) {
    case 7: addTaps<7, UnitStride>(acc, n, stride, in + k, w + k); break;
    case 6: addTaps<6, UnitStride>(acc, n, stride, in + k, w + k); break;
    case 5: addTaps<5, UnitStride>(acc, n, stride, in + k, w + k); break;
    case 4: addTaps<4, UnitStride>(acc, n, stride, in + k, w + k); break;
    case 3: addTaps<3, UnitStride>(acc, n, stride, in + k, w + k); break;
    case 2: addTaps<2, UnitStride>(acc, n, stride, in + k, w + k); break;
    case 1: addTaps<1, UnitStride>(acc, n, stride, in + k, w + k); break;
    default: break;
  }
}

}  // namespace

void ValidCorrelation::outputSize(std::size_t out[4]) const {
  // An image of 10 with a filter of 3 and a step of 2 gives (10 + 2 - 3) / 2 = 4 windows, starting
  // at 0, 2, 4 and 6; one starting at 8 would run past the end.
  for (int d = 0; d < 3; ++d) out[d] = (image[d] + step[d] - filter[d]) / step[d];
  out[3] = image[3];
}

void correlateValid(const double* image, const double* filter, const ValidCorrelation& c, double* out) {
  std::size_t n[4];
  c.outputSize(n);
  const std::size_t M = c.image[0], N = c.image[1], P = c.image[2];
  const std::size_t X = c.filter[0], Y = c.filter[1], Z = c.filter[2];
  const std::size_t sx = c.step[0], sy = c.step[1], sz = c.step[2];
  const std::size_t taps = X * Y * Z;
  // Every tap as an offset from its window's first voxel, filter order.
  std::vector<std::size_t> offsets;
  offsets.reserve(taps);
  for (std::size_t fz = 0; fz < Z; ++fz)
    for (std::size_t fy = 0; fy < Y; ++fy)
      for (std::size_t fx = 0; fx < X; ++fx) offsets.push_back(fx + M * (fy + N * fz));
  std::vector<const double*> inputs(taps);
  double* o = out;
  // One output line (all i) at a time, the taps added a few per pass.
  for (std::size_t t = 0; t < n[3]; ++t) {
    const double* volume = image + M * N * P * t;
    const double* weights = filter + taps * t;
    for (std::size_t k = 0; k < n[2]; ++k) {
      for (std::size_t j = 0; j < n[1]; ++j) {
        const double* window = volume + M * (j * sy + N * (k * sz));
        // These pointers address the first window of the line; addTaps reaches the others by
        // adding i * stride to each.
        for (std::size_t e = 0; e < taps; ++e) inputs[e] = window + offsets[e];
        // addTaps accumulates into the line, so it must start from zero.
        std::fill(o, o + n[0], 0.0);
        if (sx == 1)
          addAllTaps<true>(o, n[0], sx, inputs.data(), weights, taps);
        else
          addAllTaps<false>(o, n[0], sx, inputs.data(), weights, taps);
        o += n[0];
      }
    }
  }
}

}  // namespace kelvane::mex
