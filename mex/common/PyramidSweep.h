// The sweep shared by the edge-handled (convolve.cpp) and circular (wrap.cpp)
// pyramid kernels. A Windows policy places each sample's window along an
// axis and gives its weights:
//
//   Span inner(const SweepAxis&) const;       samples that take the plain path
//   std::int64_t place(const SweepAxis&, std::size_t i, std::int64_t* index);
//                                              the window's array lines, a key
//   std::int64_t innerKey() const;             the key of inner samples
//   const double* weights(std::int64_t xkey, std::int64_t ykey, Sweep);
//
// Per sample the sum runs over the taps y-major, x-minor, and contributions
// to a result element arrive in sample order; the banded loops keep both
// orders, so they give the per-sample sweep's results to the bit.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "MexError.h"
#include "convolve.h"

namespace kelvane::mex::detail {

// One axis of a sweep: the array the windows lie on, the filter and the grid.
struct SweepAxis {
  std::int64_t size;
  std::int64_t fsize;
  std::int64_t start;
  std::int64_t step;
  std::size_t count;

  std::int64_t position(std::size_t i) const { return start + static_cast<std::int64_t>(i) * step; }
  std::int64_t origin(std::size_t i) const { return position(i) - fsize / 2; }
};

inline SweepAxis sweepAxis(std::size_t size, std::size_t fsize, const PyramidGrid& grid, int axis) {
  return {static_cast<std::int64_t>(size), static_cast<std::int64_t>(fsize), grid.start[axis], grid.step[axis],
          grid.count(axis)};
}

// The filter fits the array and every sample lies inside it.
inline void checkSweepAxis(const SweepAxis& a) {
  if (a.fsize > a.size) throw Error("Filter larger than the array it is applied to.");
  if (a.count > 0 && (a.start < 0 || a.position(a.count - 1) >= a.size))
    throw Error("Sample grid outside the array it is applied to.");
}

// Samples [first, end).
struct Span {
  std::size_t first;
  std::size_t end;
};

// The samples whose window origins lie in [lo, hi] (origins grow with i).
inline Span originSpan(const SweepAxis& a, std::int64_t lo, std::int64_t hi) {
  const std::int64_t o0 = a.origin(0);
  std::size_t first = 0, end = 0;
  if (lo > o0) first = std::min<std::size_t>(a.count, static_cast<std::size_t>((lo - o0 + a.step - 1) / a.step));
  if (hi >= o0) end = std::min<std::size_t>(a.count, static_cast<std::size_t>((hi - o0) / a.step + 1));
  return {first, std::max(first, end)};
}

// Calls f with std::integral_constant<int, T> for the next chunk of at most
// kMaxChunk of `remaining` taps (at least 1), and returns T: loops over a
// chunk's taps have a length known at compile time.
constexpr int kMaxChunk = 8;
template <class F>
int inChunks(std::int64_t remaining, F&& f) {
  switch (remaining) {
    case 1:
      f(std::integral_constant<int, 1>());
      return 1;
    case 2:
      f(std::integral_constant<int, 2>());
      return 2;
    case 3:
      f(std::integral_constant<int, 3>());
      return 3;
    case 4:
      f(std::integral_constant<int, 4>());
      return 4;
    case 5:
      f(std::integral_constant<int, 5>());
      return 5;
    case 6:
      f(std::integral_constant<int, 6>());
      return 6;
    case 7:
      f(std::integral_constant<int, 7>());
      return 7;
    default:
      f(std::integral_constant<int, kMaxChunk>());
      return kMaxChunk;
  }
}

// out[t * outStride] += w[0] * src[t * srcStride] + ... + w[T - 1] * src[t * srcStride + T - 1],
// added in that order, for t < n.
template <int T>
void weightedTaps(double* __restrict out, std::int64_t outStride, std::size_t n, const double* __restrict src,
                  std::int64_t srcStride, const double* w) {
  double wk[T];
  for (int k = 0; k < T; ++k) wk[k] = w[k];
  if (outStride == 1 && srcStride == 1) {  // the loop that vectorises
    for (std::size_t t = 0; t < n; ++t) {
      double a = out[t];
      for (int k = 0; k < T; ++k) a += wk[k] * src[t + k];
      out[t] = a;
    }
    return;
  }
  for (std::size_t t = 0; t < n; ++t) {
    double* o = out + static_cast<std::int64_t>(t) * outStride;
    const double* p = src + static_cast<std::int64_t>(t) * srcStride;
    double a = *o;
    for (int k = 0; k < T; ++k) a += wk[k] * p[k];
    *o = a;
  }
}

// B consecutive samples at step 1, the first's window at array line base:
// their sums stay in registers over every tap, added in the per-sample order
// (fy, then fx), and each weight is read once for the B of them. Inlined
// always, so that each build of its caller compiles it for its own vectors.
template <int B>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void reduceBlock(double* __restrict out, const double* const* cols, std::int64_t base, const double* weights,
                 std::int64_t xf, std::int64_t yf) {
  double acc[B];
  for (int b = 0; b < B; ++b) acc[b] = 0;
  for (std::int64_t fy = 0; fy < yf; ++fy) {
    const double* __restrict c = cols[fy] + base;
    const double* w = weights + fy * xf;
    for (std::int64_t fx = 0; fx < xf; ++fx) {
      const double wk = w[fx];
      for (int b = 0; b < B; ++b) acc[b] += wk * c[fx + b];
    }
  }
  for (int b = 0; b < B; ++b) out[b] = acc[b];
}

// Samples per register block: 12 pairs of sums, as many as the 16 vector
// registers of the baseline x86-64 hold beside a weight and a load.
constexpr int kReduceBlock = 24;

// n consecutive samples at step 1 in register blocks (PyramidSweep.cpp: built
// also for wider vector units, taken per call where the processor has them
// unless the portable paths are forced (PortablePaths.h); the sums are the
// same, each one's terms added in the same order).
void reduceRowStep1(double* out, std::size_t n, const double* const* cols, std::int64_t base, const double* weights,
                    std::int64_t xf, std::int64_t yf);

// n consecutive inner samples of one grid row, the first at array line base.
inline void reduceInner(double* out, std::size_t n, const double* const* cols, std::int64_t base, std::int64_t step,
                        const double* weights, std::int64_t xf, std::int64_t yf) {
  if (step == 1) return reduceRowStep1(out, n, cols, base, weights, xf, yf);
  std::fill(out, out + n, 0.0);
  for (std::int64_t fy = 0; fy < yf; ++fy) {
    const double* c = cols[fy] + base;
    const double* w = weights + fy * xf;
    for (std::int64_t fx = 0; fx < xf;)
      fx += inChunks(xf - fx, [&](auto size) { weightedTaps<decltype(size)::value>(out, 1, n, c + fx, step, w + fx); });
  }
}

// n consecutive inner samples of one grid row spread into the result, the
// first sample's window at line base. Gathered per result element: element
// base + ph + step * t (phase ph) takes taps ph + step * u from sample t - u,
// added for u descending, that is in sample order, as a per-sample sweep adds them.
inline void expandInner(const double* in, std::size_t n, double* const* cols, std::int64_t base, std::int64_t step,
                        const double* weights, std::int64_t xf, std::int64_t yf) {
  const std::int64_t ns = static_cast<std::int64_t>(n);
  for (std::int64_t fy = 0; fy < yf; ++fy) {
    double* c = cols[fy] + base;
    const double* w = weights + fy * xf;
    for (std::int64_t ph = 0; ph < std::min(step, xf); ++ph) {
      const std::int64_t taps = (xf - ph + step - 1) / step;
      auto general = [&](std::int64_t t) {
        double* o = c + ph + step * t;
        double a = *o;
        for (std::int64_t u = std::min(taps - 1, t); u >= std::max<std::int64_t>(0, t - (ns - 1)); --u)
          a += in[t - u] * w[ph + step * u];
        *o = a;
      };
      if (ns < taps) {
        for (std::int64_t t = 0; t < ns + taps - 1; ++t) general(t);
        continue;
      }
      for (std::int64_t t = 0; t < taps - 1; ++t) general(t);
      // Every tap present: t from taps - 1 to n - 1, in chunks of taps.
      double* out = c + ph + step * (taps - 1);
      const std::size_t count = static_cast<std::size_t>(ns - taps + 1);
      double wk[kMaxChunk];
      for (std::int64_t top = taps - 1; top >= 0;)
        top -= inChunks(top + 1, [&](auto size) {
          constexpr int T = decltype(size)::value;
          for (int k = 0; k < T; ++k) wk[k] = w[ph + step * (top - k)];
          weightedTaps<T>(out, step, count, in + (taps - 1 - top), 1, wk);
        });
      for (std::int64_t t = ns; t < ns + taps - 1; ++t) general(t);
    }
  }
}

// An edge band of a row: samples whose windows all lie on the same array
// lines (the clamped window of an edge-handled sweep) but carry effective
// filters of their own. Their sums are taken together, kLanes at a time: per
// row key a table holds, tap by tap, the lanes' weights side by side, and
// each value of the shared window is read once for all of them. Each sum
// still runs over the taps in the per-sample order.
class SharedWindowBand {
 public:
  static constexpr std::size_t kLanes = 8;

  // Samples [first, end) of the axis; shared() tells whether they qualify.
  template <class Windows>
  SharedWindowBand(const Windows& windows, const SweepAxis& a, std::size_t first, std::size_t end)
      : m_first(first), m_end(end), m_taps(a.fsize) {
    if (first >= end || a.fsize < 1) return;
    std::vector<std::int64_t> lines(a.fsize), other(a.fsize);
    for (std::size_t i = first; i < end; ++i) {
      m_keys.push_back(windows.place(a, i, i == first ? lines.data() : other.data()));
      if (i != first && other != lines) return;
    }
    for (std::int64_t f = 1; f < a.fsize; ++f)
      if (lines[f] != lines[0] + f) return;  // the shared window must be contiguous
    m_line = lines[0];
    m_shared = true;
  }

  bool shared() const { return m_shared; }

  // out[i] for the band's samples of a row whose window columns are cols and
  // whose row key is ykey.
  template <class Windows>
  void reduce(Windows& windows, std::int64_t ykey, const double* const* cols, std::int64_t yf, double* out,
              Sweep sweep) {
    const std::vector<double>& table = tableFor(windows, ykey, yf, sweep);
    const std::size_t n = m_end - m_first, chunks = (n + kLanes - 1) / kLanes;
    const std::int64_t xf = m_taps;
    for (std::size_t c = 0; c < chunks; ++c) {
      double acc[kLanes];
      for (std::size_t l = 0; l < kLanes; ++l) acc[l] = 0;
      const double* t = table.data() + c * kLanes;
      const std::size_t stride = chunks * kLanes;
      for (std::int64_t fy = 0; fy < yf; ++fy) {
        const double* col = cols[fy] + m_line;
        for (std::int64_t fx = 0; fx < xf; ++fx, t += stride) {
          const double v = col[fx];
          for (std::size_t l = 0; l < kLanes; ++l) acc[l] += t[l] * v;
        }
      }
      const std::size_t lanes = std::min(kLanes, n - c * kLanes);
      for (std::size_t l = 0; l < lanes; ++l) out[m_first + c * kLanes + l] = acc[l];
    }
  }

 private:
  template <class Windows>
  const std::vector<double>& tableFor(Windows& windows, std::int64_t ykey, std::int64_t yf, Sweep sweep) {
    if (m_hasTable && m_tableKey == ykey) return m_table;
    const std::size_t n = m_end - m_first, stride = (n + kLanes - 1) / kLanes * kLanes;
    const std::size_t taps = static_cast<std::size_t>(m_taps * yf);
    m_table.assign(taps * stride, 0.0);  // lanes beyond the band weigh nothing
    for (std::size_t i = 0; i < n; ++i) {
      const double* w = windows.weights(m_keys[i], ykey, sweep);
      for (std::size_t k = 0; k < taps; ++k) m_table[k * stride + i] = w[k];
    }
    m_tableKey = ykey;
    m_hasTable = true;
    return m_table;
  }

  std::size_t m_first, m_end;
  std::int64_t m_taps;
  std::vector<std::int64_t> m_keys;
  std::int64_t m_line = 0;
  bool m_shared = false;
  std::vector<double> m_table;
  std::int64_t m_tableKey = 0;
  bool m_hasTable = false;
};

// result (nx x ny) = the windows of image (ax.size x ay.size) weighted and summed.
template <class Windows>
void sweepReduce(Windows& windows, const double* image, const SweepAxis& ax, const SweepAxis& ay, double* result,
                 Sweep sweep) {
  const std::int64_t xf = ax.fsize, yf = ay.fsize;
  std::vector<std::int64_t> xs(xf), ys(yf);
  std::vector<const double*> cols(yf);
  const Span inner = sweep == Sweep::Banded ? windows.inner(ax) : Span{0, 0};
  const std::size_t trailing = std::max(inner.end, inner.first);
  SharedWindowBand lead(windows, ax, 0, sweep == Sweep::Banded ? inner.first : 0);
  SharedWindowBand trail(windows, ax, trailing, sweep == Sweep::Banded ? ax.count : trailing);
  for (std::size_t j = 0; j < ay.count; ++j) {
    const std::int64_t ykey = windows.place(ay, j, ys.data());
    for (std::int64_t fy = 0; fy < yf; ++fy) cols[fy] = image + ys[fy] * ax.size;
    double* out = result + j * ax.count;
    auto one = [&](std::size_t i) {
      const std::int64_t xkey = windows.place(ax, i, xs.data());
      const double* w = windows.weights(xkey, ykey, sweep);
      double acc = 0;
      for (std::int64_t fy = 0; fy < yf; ++fy) {
        const double* c = cols[fy];
        const double* wy = w + fy * xf;
        for (std::int64_t fx = 0; fx < xf; ++fx) acc += wy[fx] * c[xs[fx]];
      }
      out[i] = acc;
    };
    if (lead.shared())
      lead.reduce(windows, ykey, cols.data(), yf, out, sweep);
    else
      for (std::size_t i = 0; i < inner.first; ++i) one(i);
    if (inner.first < inner.end)
      reduceInner(out + inner.first, inner.end - inner.first, cols.data(), ax.origin(inner.first), ax.step,
                  windows.weights(windows.innerKey(), ykey, sweep), xf, yf);
    if (trail.shared())
      trail.reduce(windows, ykey, cols.data(), yf, out, sweep);
    else
      for (std::size_t i = trailing; i < ax.count; ++i) one(i);
  }
}

// result (ax.size x ay.size) += every sample of image (nx x ny) spread through its window's weights.
template <class Windows>
void sweepExpand(Windows& windows, const double* image, const SweepAxis& ax, const SweepAxis& ay, double* result,
                 Sweep sweep) {
  const std::int64_t xf = ax.fsize, yf = ay.fsize;
  std::vector<std::int64_t> xs(xf), ys(yf);
  std::vector<double*> cols(yf);
  const Span inner = sweep == Sweep::Banded ? windows.inner(ax) : Span{0, 0};
  for (std::size_t j = 0; j < ay.count; ++j) {
    const std::int64_t ykey = windows.place(ay, j, ys.data());
    for (std::int64_t fy = 0; fy < yf; ++fy) cols[fy] = result + ys[fy] * ax.size;
    const double* in = image + j * ax.count;
    auto one = [&](std::size_t i) {
      const std::int64_t xkey = windows.place(ax, i, xs.data());
      const double* w = windows.weights(xkey, ykey, sweep);
      const double v = in[i];
      for (std::int64_t fy = 0; fy < yf; ++fy) {
        double* c = cols[fy];
        const double* wy = w + fy * xf;
        for (std::int64_t fx = 0; fx < xf; ++fx) c[xs[fx]] += v * wy[fx];
      }
    };
    for (std::size_t i = 0; i < inner.first; ++i) one(i);
    if (inner.first < inner.end)
      expandInner(in + inner.first, inner.end - inner.first, cols.data(), ax.origin(inner.first), ax.step,
                  windows.weights(windows.innerKey(), ykey, sweep), xf, yf);
    for (std::size_t i = std::max(inner.end, inner.first); i < ax.count; ++i) one(i);
  }
}

}  // namespace kelvane::mex::detail
