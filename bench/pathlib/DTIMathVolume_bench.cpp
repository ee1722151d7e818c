// Densities, direction draws and volume loading, each beside a baseline
// measured in the same run:
//   - normFB5 in each of its three modes, once with a new pair of
//     concentrations on every call and once cycling over 64 voxels' pairs (as
//     a tracker revisits voxels), beside std::lgamma;
//   - FB5 and Watson draws beside the rand() calls they are made of;
//   - loading a 128 x 128 x 70 x 14 float .nii.gz with the library's loader
//     beside nifti_image_read alone (the "ratio" counter; target <= 1.2).
#include "DTIMath.h"
#include "DTIVolumeIO.h"

#include "NiftiFixture.h"
#include "TempDir.h"

#include <benchmark/benchmark.h>
#include "nifti1_io.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kCalls = 1000000;

// Concentration pairs of one mode, spread so that no two calls repeat.
void pairFor(int mode, int i, double& k1, double& k2) {
  const double f = (i % 100000) / 100000.0;
  switch (mode) {
    case 1: k1 = -1 - 8.5 * f; k2 = -0.5 - 0.4 * f; break;            // k1 > -10
    case 2: k1 = -20 - 150 * f; k2 = -2 - 6 * f; break;               // k1 <= -10, k1/k2 >= 2
    default: k1 = -205.01 + 150 * f; k2 = std::max(k1, -9 - 100 * f); break;  // k2 < -8.5
  }
}

void BM_Baseline_lgamma(benchmark::State& state) {
  for (auto _ : state)
    for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(std::lgamma(1.5 + (i % 1000) * 0.01));
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_Baseline_lgamma)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_normFB5(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const bool repeat = state.range(1) != 0;
  for (auto _ : state)
    for (int i = 0; i < kCalls; ++i) {
      double k1, k2;
      pairFor(mode, repeat ? (i % 64) * 1500 : i, k1, k2);
      benchmark::DoNotOptimize(DTIMath::normFB5(k1, k2));
    }
  state.SetItemsProcessed(state.iterations() * kCalls);
  state.SetLabel(std::string("mode ") + std::to_string(mode) + (repeat ? ", 64 voxels" : ", all new"));
}
BENCHMARK(BM_normFB5)
    ->ArgsProduct({{1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_Baseline_rand(benchmark::State& state) {
  std::srand(1);
  for (auto _ : state)
    for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(std::rand());
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_Baseline_rand)->Unit(benchmark::kMillisecond)->Iterations(1);

int g_draws = 0;
int countingRand() {
  ++g_draws;
  return std::rand();
}

void BM_FB5Draws(benchmark::State& state) {
  std::srand(1);
  const Vector3<float> e1(0, 0, 1), e2(0, 1, 0), e3(1, 0, 0);
  auto old = DTIMath::setRandSource(&countingRand);
  g_draws = 0;
  for (auto _ : state)
    for (int i = 0; i < kCalls; ++i) {
      // The tracker's range of concentrations, 64 voxels.
      const double k2 = -1.5 - (i % 64) * 3.0;
      benchmark::DoNotOptimize(DTIMath::randFB5Vector(e1, e2, e3, k2 - 1 - (i % 8) * 4, k2));
    }
  DTIMath::setRandSource(old);
  state.SetItemsProcessed(state.iterations() * kCalls);
  state.counters["rand_per_draw"] = double(g_draws) / kCalls;
}
BENCHMARK(BM_FB5Draws)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WatsonDraws(benchmark::State& state) {
  std::srand(1);
  const Vector3<float> axis(0.48f, 0.6f, 0.64f);
  auto old = DTIMath::setRandSource(&countingRand);
  g_draws = 0;
  for (auto _ : state)
    for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(DTIMath::randWatsonVector(axis, 33.163437477526365));
  DTIMath::setRandSource(old);
  state.SetItemsProcessed(state.iterations() * kCalls);
  state.counters["rand_per_draw"] = double(g_draws) / kCalls;
}
BENCHMARK(BM_WatsonDraws)->Unit(benchmark::kMillisecond)->Iterations(1);

// A PDF-like 4-D volume: smooth values, so that it compresses as real ones do.
const std::string& bigVolume() {
  static kelvane::test::TempDir dir;
  static const std::string path = [] {
    kelvane::test::NiftiFixture f;
    f.dims = {128, 128, 70, 14};
    f.fill([](int x, int y, int z, int t, int) {
      return std::round(1000 * std::sin(0.05 * x + 0.07 * y + 0.03 * z + t)) / 1000.0;
    });
    const std::string p = dir.file("pdf.nii.gz");
    if (!kelvane::test::writeNifti(p, f).empty()) std::abort();
    return p;
  }();
  return path;
}

void BM_LoadVolumeVsNiftiRead(benchmark::State& state) {
  const std::string& path = bigVolume();
  double loadSeconds = 0, readSeconds = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    auto t0 = Clock::now();
    nifti_image* nim = nifti_image_read(path.c_str(), 1);
    benchmark::DoNotOptimize(nim);
    nifti_image_free(nim);
    auto t1 = Clock::now();
    std::unique_ptr<DTIVolume<float>> v(DTIVolumeIO::loadVectorVolumeNifti(path.c_str()));
    benchmark::DoNotOptimize(v.get());
    auto t2 = Clock::now();
    readSeconds += std::chrono::duration<double>(t1 - t0).count();
    loadSeconds += std::chrono::duration<double>(t2 - t1).count();
    if (!v || v->lDim != 14) state.SkipWithError("load failed");
  }
  state.counters["nifti_read_ms"] = 1000 * readSeconds / state.iterations();
  state.counters["load_ms"] = 1000 * loadSeconds / state.iterations();
  state.counters["ratio"] = loadSeconds / readSeconds;
}
BENCHMARK(BM_LoadVolumeVsNiftiRead)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
