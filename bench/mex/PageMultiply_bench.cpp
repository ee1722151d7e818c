// spelvadur's mult kernel against a plain loop of dgemm over the same pages:
// 10^5 pages of 3 x 3 and 100 pages of 128 x 128.
#include <random>
#include <vector>

#include "BaselineRatioReporter.h"
#include "LapackRoutines.h"
#include "PageAlgebra.h"

namespace {

// Times two ways of multiplying matching pages of a and b into c. pages() builds the operands once
// per size, outside the timed loops, and both benchmarks read the same ones. They also share c as
// output, which is harmless because they run one after the other and neither uses what the other
// left there.
struct Pages {
  std::size_t n, count;
  std::vector<double> a, b, c;
  explicit Pages(std::size_t size) : n(size), count(size == 3 ? 100000 : 100) {
    std::mt19937 rng(5);
    std::normal_distribution<double> g;
    a.resize(n * n * count);
    b.resize(n * n * count);
    c.resize(n * n * count);
    for (double& v : a) v = g(rng);
    for (double& v : b) v = g(rng);
  }
};

Pages& pages(std::size_t n) {
  // Both sizes are allocated and filled at the first call, so later benchmarks find their data
  // ready.
  static Pages small(3), large(128);
  return n == 3 ? small : large;
}

void BM_PlainDgemmLoop(benchmark::State& state) {
  Pages& p = pages(state.range(0));
  const kelvane::lapack::Int n = static_cast<kelvane::lapack::Int>(p.n);
  for (auto _ : state) {
    // Page k starts k * n * n doubles in, for instance at 18 for k = 2 and n = 3. The factor 0.0
    // tells dgemm to ignore the old contents of c, so repeated iterations do not accumulate.
    for (std::size_t k = 0; k < p.count; ++k)
      kelvane::lapack::dgemm('N', 'N', n, n, n, 1.0, &p.a[k * p.n * p.n], n, &p.b[k * p.n * p.n], n, 0.0,
                             &p.c[k * p.n * p.n], n);
    benchmark::DoNotOptimize(p.c.data());
  }
}

void BM_MultiplyPages(benchmark::State& state) {
  Pages& p = pages(state.range(0));
  for (auto _ : state) {
    kelvane::mex::multiplyPages(p.a.data(), p.n, p.n, p.count, p.b.data(), p.n, p.count, p.c.data(), p.count);
    benchmark::DoNotOptimize(p.c.data());
  }
}

}  // namespace

// Each size's baseline runs just before the kernel it is compared with.
BENCHMARK(BM_PlainDgemmLoop)->Arg(3)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MultiplyPages)->Arg(3)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainDgemmLoop)->Arg(128)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MultiplyPages)->Arg(128)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  // The ratio is taken on medians, which the benchmarks supply through their repetitions; one slow
  // repetition then has little effect.
  kelvane::bench::BaselineRatioReporter reporter("PlainDgemmLoop", "a plain dgemm loop", {"median"});
  return kelvane::bench::RunBenchmarks(argc, argv, reporter);
}
