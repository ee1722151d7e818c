// tirpalune's growth on a 2000 x 2000 grey image whose region is half the
// image, against a plain breadth-first flood fill with the same test, for
// four and for eight neighbours.
#include "BaselineRatioReporter.h"
#include "RegionGrowing.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace mex = kelvane::mex;

namespace {

constexpr std::size_t kM = 2000, kN = 2000;
constexpr double kTol = 0.2;

// The left half within 0.1 of 0, the right half near 1: from a seed on the
// left, the region is the left half.
const std::vector<double>& image() {
  static const std::vector<double> x = [] {
    std::vector<double> v(kM * kN);
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> noise(0, 0.1);
    for (std::size_t k = 0; k < kN; ++k)
      for (std::size_t r = 0; r < kM; ++r) v[r + kM * k] = (k < kN / 2 ? 0 : 0.9) + noise(rng);
    return v;
  }();
  return x;
}

constexpr std::size_t kSeedRow = kM / 2, kSeedColumn = kN / 4;

// The image's size as a call sees it: known only at run time.
std::size_t g_rows = kM, g_columns = kN;

template <bool Eight>
void BM_FloodFillBaseline(benchmark::State& state) {
  const std::vector<double>& x = image();
  benchmark::DoNotOptimize(g_rows);
  benchmark::DoNotOptimize(g_columns);
  const std::size_t M = g_rows, N = g_columns;
  for (auto _ : state) {
    std::vector<std::uint8_t> mask(M * N, 0);
    std::vector<std::size_t> queue;
    const std::size_t seed = kSeedRow + M * kSeedColumn;
    const double ref = x[seed];
    mask[seed] = 1;
    queue.push_back(seed);
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::size_t p = queue[head];
      const long r = static_cast<long>(p % M), k = static_cast<long>(p / M);
      for (long dk = -1; dk <= 1; ++dk)
        for (long dr = -1; dr <= 1; ++dr) {
          if (!Eight && (dr != 0) == (dk != 0)) continue;
          if (dr == 0 && dk == 0) continue;
          const long nr = r + dr, nk = k + dk;
          if (nr < 0 || nk < 0 || nr >= static_cast<long>(M) || nk >= static_cast<long>(N)) continue;
          const std::size_t q = static_cast<std::size_t>(nr) + M * static_cast<std::size_t>(nk);
          if (mask[q] || std::fabs(x[q] - ref) > kTol) continue;
          mask[q] = 1;
          queue.push_back(q);
        }
    }
    benchmark::DoNotOptimize(mask.data());
  }
}

template <bool Eight>
void BM_Tirpalune(benchmark::State& state) {
  benchmark::DoNotOptimize(g_rows);
  benchmark::DoNotOptimize(g_columns);
  const mex::Image<double> x{image().data(), g_rows, g_columns, 1, 1};
  mex::NullReporter reporter;
  for (auto _ : state) {
    std::vector<std::uint8_t> mask(x.M * x.N, 0);
    mex::growRegion(x, kSeedRow, kSeedColumn, kTol, Eight ? mex::Neighbourhood::Eight : mex::Neighbourhood::Four,
                    mask.data(), reporter);
    benchmark::DoNotOptimize(mask.data());
  }
}

}  // namespace

BENCHMARK_TEMPLATE(BM_FloodFillBaseline, false)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK_TEMPLATE(BM_Tirpalune, false)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK_TEMPLATE(BM_FloodFillBaseline, true)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK_TEMPLATE(BM_Tirpalune, true)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  // Each growth is compared with the flood fill of its own neighbourhood,
  // the baseline measured just before it.
  kelvane::bench::BaselineRatioReporter reporter("Baseline", "a plain BFS flood fill", {"median"});
  return kelvane::bench::RunBenchmarks(argc, argv, reporter);
}
