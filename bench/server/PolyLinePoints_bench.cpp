// Setting 1,000,000 polyline points (a separator every 100 points) through the
// actor's "set", beside a memcpy of the same array bytes in the same run.
#include "CParametersMap.h"
#include "CPolyLine.h"
#include "PolyLineStrips.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Three timings over a million points: a plain copy of the array, a set through the actor, and a
// split of points into strips. The first two share one lazily built array and count the same
// 24,000,000 bytes per pass, so their rates compare directly; the split builds its own vector with
// separators in the same places and counts points.
constexpr int kPoints = 1000000;

const CDoubleArray& SamplePoints() {
  static CDoubleArray points;
  if (points.nTotalItems == 0) {
    points.Create(2, 3, kPoints);
    for (int i = 0; i < kPoints; ++i) {
      const bool separator = i % 100 == 99;
      // Point 1 becomes 0.5, 1.5, 2.5 at indices 3 to 5. Ordinary coordinates differ by 1 within a
      // point, so only separators are 999 in all three.
      for (int c = 0; c < 3; ++c) points.fValues[3 * i + c] = separator ? 999.0 : i * 0.5 + c;
    }
  }
  return points;
}

void BM_MemcpyPoints(benchmark::State& state) {
  const CDoubleArray& points = SamplePoints();
  std::vector<double> dst(points.nTotalItems);
  for (auto _ : state) {
    std::memcpy(dst.data(), points.fValues, sizeof(double) * points.nTotalItems);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sizeof(double)) * points.nTotalItems);
}
BENCHMARK(BM_MemcpyPoints)->Unit(benchmark::kMillisecond);

void BM_SetPolyLinePoints(benchmark::State& state) {
  SceneInfo info;
  CPolyLine line(&info, 32);
  for (auto _ : state) {
    state.PauseTiming();
    CParametersMap in, out;
    // SetArray takes ownership of the array, so each pass needs its own copy, made while the clock
    // is stopped.
    in.SetArray("points", std::make_unique<CDoubleArray>(SamplePoints()));
    state.ResumeTiming();
    line.SetProperties(in, out);
    benchmark::DoNotOptimize(line.GetNumPoints());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sizeof(double)) * 3 * kPoints);
}
BENCHMARK(BM_SetPolyLinePoints)->Unit(benchmark::kMillisecond);

void BM_SplitStrips(benchmark::State& state) {
  std::vector<CVector> points(kPoints);
  for (int i = 0; i < kPoints; ++i)
    points[i] = i % 100 == 99 ? CVector(999, 999, 999) : CVector(i, i + 1, i + 2);
  for (auto _ : state) benchmark::DoNotOptimize(kelvane::SplitPolyLineStrips(points).size());
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_SplitStrips)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
