#include "PyramidSweep.h"

namespace kelvane::mex::detail {

// Where the compiler can dispatch at load time, an AVX2 build beside the
// baseline one: twice the lanes per instruction, no fused multiply-add (it
// would round differently from the per-sample sweep).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define KELVANE_WIDER_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define KELVANE_WIDER_VECTORS
#endif

KELVANE_WIDER_VECTORS
void reduceRowStep1(double* out, std::size_t n, const double* const* cols, std::int64_t base, const double* weights,
                    std::int64_t xf, std::int64_t yf) {
  std::size_t t = 0;
  for (; t + kReduceBlock <= n; t += kReduceBlock)
    reduceBlock<kReduceBlock>(out + t, cols, base + static_cast<std::int64_t>(t), weights, xf, yf);
  for (; t + 4 <= n; t += 4) reduceBlock<4>(out + t, cols, base + static_cast<std::int64_t>(t), weights, xf, yf);
  for (; t < n; ++t) reduceBlock<1>(out + t, cols, base + static_cast<std::int64_t>(t), weights, xf, yf);
}

}  // namespace kelvane::mex::detail
