// "paint" of 500,000 vertices with 50,000 coordinate and colour columns, beside
// the column-by-column scan (FindPointInArray per vertex) that it replaces,
// timed on 1,000 vertices and scaled to all of them, in the same run.
#include "CDoubleArray.h"
#include "CMeshData.h"
#include "CParametersMap.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// Both benchmarks draw on one shared mesh and parameter map, built on first use with a fixed seed
// so that runs see the same data. The scan goes first and handles only the first vertices; the
// reporter scales its time up, remembers it, and divides it by the time of the paint run that
// follows. Registration order therefore matters: without an earlier scan result no speed ratio is
// printed.
constexpr int kVertices = 500000;
constexpr int kColumns = 50000;
constexpr int kScanSample = 1000;

struct Fixture {
  CMeshData mesh;
  CParametersMap in;
  Fixture() {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-50, 50);
    std::vector<MeshVertex> v(kVertices);
    for (MeshVertex& x : v) {
      for (double& c : x.position) c = u(rng);
      x.color = CColor{100, 100, 100, 255};
    }
    std::string error;
    mesh.Assign(std::move(v), {}, &error);
    auto coords = std::make_unique<CDoubleArray>();
    coords->Create(2, 3, kColumns);
    for (int i = 0; i < coords->nTotalItems; ++i) coords->fValues[i] = u(rng);
    auto colors = std::make_unique<CDoubleArray>();
    colors->Create(2, 4, kColumns);
    // The modulus keeps components within 0 to 255. With four per column, column 63 holds 252 to
    // 255 and column 64 starts again at 0.
    for (int i = 0; i < colors->nTotalItems; ++i) colors->fValues[i] = i % 256;
    in.SetArray("coords", std::move(coords));
    in.SetArray("colors", std::move(colors));
    in.SetString("mix_factor", "0.5");
  }
};

Fixture& F() {
  static Fixture f;
  return f;
}

void BM_ColumnScanBaseline(benchmark::State& state) {
  Fixture& f = F();
  const CDoubleArray* coords = f.in.GetArray("coords");
  int matches = 0;
  for (auto _ : state) {
    // Reset on each pass, so the counter reports the matches of one pass and not the sum over
    // three.
    matches = 0;
    for (int i = 0; i < kScanSample; ++i)
      matches += CMeshData::FindPointInArray(coords, f.mesh.GetVertices()[i].position) >= 0;
    benchmark::DoNotOptimize(matches);
  }
  state.counters["matched_of_1000"] = matches;
}

void BM_Paint(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state) {
    CParametersMap out;
    benchmark::DoNotOptimize(f.mesh.Paint(f.in, out));
  }
}

BENCHMARK(BM_ColumnScanBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Paint)->Unit(benchmark::kMillisecond)->Iterations(5);

class ScanReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const double t = r.GetAdjustedRealTime();
      if (r.benchmark_name().find("Baseline") != std::string::npos) {
        // 500,000 / 1,000 gives a factor of 500, so a 4 ms sample counts as 2,000 ms. The cast
        // keeps the fraction if the constants stop dividing evenly.
        m_scan = t * (static_cast<double>(kVertices) / kScanSample);
        GetOutputStream() << "  column scan of all " << kVertices << " vertices (scaled): " << m_scan << " ms\n";
      } else if (m_scan > 0) {
        // Both benchmarks report in milliseconds, so the quotient needs no conversion: 2,000 ms
        // against 10 ms prints 200x.
        GetOutputStream() << "  " << r.benchmark_name() << ": " << t << " ms, " << m_scan / t
                          << "x faster than the column scan\n";
      }
    }
  }

 private:
  double m_scan = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ScanReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
