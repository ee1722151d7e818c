#include "PyramidSweep.h"

#include "PortablePaths.h"

namespace kelvane::mex::detail {

namespace {

// Inlined into each build below: the same sums in the same order.
__attribute__((always_inline)) inline void reduceRowStep1Body(double* out, std::size_t n, const double* const* cols, std::int64_t base,
                               const double* weights, std::int64_t xf, std::int64_t yf) {
  std::size_t t = 0;
  for (; t + kReduceBlock <= n; t += kReduceBlock)
    reduceBlock<kReduceBlock>(out + t, cols, base + static_cast<std::int64_t>(t), weights, xf, yf);
  for (; t + 4 <= n; t += 4) reduceBlock<4>(out + t, cols, base + static_cast<std::int64_t>(t), weights, xf, yf);
  for (; t < n; ++t) reduceBlock<1>(out + t, cols, base + static_cast<std::int64_t>(t), weights, xf, yf);
}

void reduceRowStep1Portable(double* out, std::size_t n, const double* const* cols, std::int64_t base,
                            const double* weights, std::int64_t xf, std::int64_t yf) {
  reduceRowStep1Body(out, n, cols, base, weights, xf, yf);
}

// Where the compiler builds for a chosen processor, an AVX2 build beside the
// portable one, taken per call when the processor has AVX2 and the portable
// paths are not forced (PortablePaths.h): twice the lanes per instruction, no
// fused multiply-add (it would round differently from the per-sample sweep).
#if defined(__GNUC__) && defined(__x86_64__)
#define KELVANE_AVX2_SWEEP 1
__attribute__((target("avx2"))) void reduceRowStep1Avx2(double* out, std::size_t n, const double* const* cols,
                                                        std::int64_t base, const double* weights, std::int64_t xf,
                                                        std::int64_t yf) {
  reduceRowStep1Body(out, n, cols, base, weights, xf, yf);
}

bool haveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#endif

}  // namespace

void reduceRowStep1(double* out, std::size_t n, const double* const* cols, std::int64_t base, const double* weights,
                    std::int64_t xf, std::int64_t yf) {
#ifdef KELVANE_AVX2_SWEEP
  if (haveAvx2() && !kelvane::portablePathsForced()) return reduceRowStep1Avx2(out, n, cols, base, weights, xf, yf);
#endif
  reduceRowStep1Portable(out, n, cols, base, weights, xf, yf);
}

}  // namespace kelvane::mex::detail
