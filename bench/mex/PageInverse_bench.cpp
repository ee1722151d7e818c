// spelvadur's inv kernel (LU with the condition estimate and its warnings)
// against a plain loop of dgetrf + dgetri over copies of the same pages:
// 10^5 pages of 3 x 3 and 100 pages of 128 x 128.
#include <algorithm>
#include <random>
#include <vector>

#include "BaselineRatioReporter.h"
#include "LapackRoutines.h"
#include "PageAlgebra.h"
#include "Reporter.h"

namespace {

// Times two ways of inverting the same random pages, stored one after another in a single array.
// Both benchmarks share the Pages that pages() builds once per size, and both overwrite work, so
// every iteration first restores it from a, which is never changed. That copy is inside the timed
// loop on both sides and so does not favour either.
struct Pages {
  std::size_t n, count;
  std::vector<double> a, work;
  explicit Pages(std::size_t size) : n(size), count(size == 3 ? 100000 : 100) {
    std::mt19937 rng(5);
    std::normal_distribution<double> g;
    a.resize(n * n * count);
    work.resize(a.size());
    // k % (n * n) is the place within a page, and multiples of n + 1 are its diagonal: 0, 4 and 8
    // for n = 3. Adding n there makes nearly singular pages unlikely.
    for (std::size_t k = 0; k < a.size(); ++k) a[k] = g(rng) + ((k % (n * n)) % (n + 1) == 0 ? double(n) : 0.0);
  }
};

Pages& pages(std::size_t n) {
  // Both sizes are built at the first call, whichever is asked for; any n but 3 gets the large
  // one.
  static Pages small(3), large(128);
  return n == 3 ? small : large;
}

void BM_PlainLuInverseLoop(benchmark::State& state) {
  Pages& p = pages(state.range(0));
  namespace lapack = kelvane::lapack;
  const lapack::Int n = static_cast<lapack::Int>(p.n);
  std::vector<lapack::Int> pivots(p.n);
  double query = 0;
  // A length of -1 makes dgetri store its preferred workspace size in query and invert nothing.
  lapack::dgetri(n, p.work.data(), n, pivots.data(), &query, -1);
  std::vector<double> work(std::max<std::size_t>(p.n, static_cast<std::size_t>(query)));
  for (auto _ : state) {
    std::copy(p.a.begin(), p.a.end(), p.work.begin());
    for (std::size_t k = 0; k < p.count; ++k) {
      double* page = &p.work[k * p.n * p.n];
      lapack::dgetrf(n, n, page, n, pivots.data());
      // Needs the factors and pivots that dgetrf has just left in page and pivots, so the two
      // calls must stay paired for each page.
      lapack::dgetri(n, page, n, pivots.data(), work.data(), static_cast<lapack::Int>(work.size()));
    }
    benchmark::DoNotOptimize(p.work.data());
  }
}

void BM_InvertPages(benchmark::State& state) {
  Pages& p = pages(state.range(0));
  kelvane::mex::NullReporter reporter;
  for (auto _ : state) {
    std::copy(p.a.begin(), p.a.end(), p.work.begin());  // the module inverts a copy of A
    kelvane::mex::invertPages(p.work.data(), p.n, p.count, 0x1p-52, reporter);
    benchmark::DoNotOptimize(p.work.data());
  }
}

}  // namespace

BENCHMARK(BM_PlainLuInverseLoop)->Arg(3)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_InvertPages)->Arg(3)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainLuInverseLoop)->Arg(128)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_InvertPages)->Arg(128)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  kelvane::bench::BaselineRatioReporter reporter("PlainLuInverseLoop", "a plain dgetrf + dgetri loop", {"median"});
  return kelvane::bench::RunBenchmarks(argc, argv, reporter);
}
