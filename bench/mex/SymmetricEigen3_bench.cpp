// The modules' 3x3 symmetric eigensolver against LAPACK's dsyev called once
// per tensor (as a module without its own solver does), on the same 10^6
// random tensors.
#include "BaselineRatioReporter.h"
#include "LapackRoutines.h"
#include "SymmetricEigen3.h"

#include <random>
#include <vector>

namespace {

// Times two eigensolvers on one shared set of random symmetric tensors, each stored as six
// doubles: the three diagonal elements, then the three off-diagonal ones. Each benchmark unpacks a
// tensor into a full matrix inside the timed loop, solves it for values and vectors, and adds one
// of each to a sink so that the work cannot be optimised away.
constexpr std::size_t kTensors = 1000000;

const std::vector<double>& tensors() {
  static const std::vector<double> data = [] {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> off(-0.3e-3, 0.3e-3), diag(0.1e-3, 2e-3);
    std::vector<double> d(kTensors * 6);
    for (std::size_t t = 0; t < kTensors; ++t) {
      for (int k = 0; k < 3; ++k) d[6 * t + k] = diag(rng);
      for (int k = 3; k < 6; ++k) d[6 * t + k] = off(rng);
    }
    return d;
  }();
  return data;
}

void BM_DsyevPerTensor(benchmark::State& state) {
  const std::vector<double>& d = tensors();
  double a[9], w[3], work[102], sink = 0;
  for (auto _ : state) {
    for (std::size_t t = 0; t < kTensors; ++t) {
      const double* c = &d[6 * t];
      // In column-major order a[3], a[6] and a[7] are the elements above the diagonal. With 'U'
      // dsyev reads no others, so the lower ones may keep leftovers. The refill is needed for
      // every tensor because dsyev overwrites a with the eigenvectors.
      a[0] = c[0], a[4] = c[1], a[8] = c[2], a[3] = c[3], a[6] = c[4], a[7] = c[5];
      kelvane::lapack::dsyev('V', 'U', 3, a, 3, w, work, 102);
      // dsyev sorts ascending, so w[2] is the largest value and a[6] the first component of its
      // vector.
      sink += w[2] + a[6];
    }
    benchmark::DoNotOptimize(sink);
  }
  state.SetItemsProcessed(state.iterations() * kTensors);
}

// The order is a template argument, so each order is a benchmark of its own with the choice fixed
// at compile time.
template <kelvane::mex::EigenOrder order>
void BM_DecomposeSymmetric3(benchmark::State& state) {
  const std::vector<double>& d = tensors();
  double m[3][3], values[3], vectors[3][3], sink = 0;
  for (auto _ : state) {
    for (std::size_t t = 0; t < kTensors; ++t) {
      kelvane::mex::tensorMatrix(&d[6 * t], m);
      kelvane::mex::decomposeSymmetric3(m, order, values, vectors);
      sink += values[0] + vectors[0][0];
    }
    benchmark::DoNotOptimize(sink);
  }
  // Counts tensors, so the rate reads as tensors per second and compares directly with dsyev's.
  state.SetItemsProcessed(state.iterations() * kTensors);
}

}  // namespace

BENCHMARK(BM_DsyevPerTensor)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK_TEMPLATE(BM_DecomposeSymmetric3, kelvane::mex::EigenOrder::Ascending)
    ->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK_TEMPLATE(BM_DecomposeSymmetric3, kelvane::mex::EigenOrder::Descending)
    ->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  kelvane::bench::BaselineRatioReporter reporter("Dsyev", "dsyev per tensor", {"median"});
  return kelvane::bench::RunBenchmarks(argc, argv, reporter);
}
