// kivelmarn's propagation (Fibonacci heap) against Dijkstra with
// std::priority_queue and lazy deletion over the same sparse arrays: a
// 1000 x 1000 grid, 4 neighbours, random weights, from the centre.
#include "BaselineRatioReporter.h"
#include "FrontPropagation.h"

#include <cstdint>
#include <functional>
#include <queue>
#include <random>
#include <utility>
#include <vector>

namespace mex = kelvane::mex;

namespace {

constexpr std::size_t kSide = 1000, kN = kSide * kSide;

// The grid as an n x n sparse matrix by columns (Octave's int64 indices).
struct Grid {
  // Entries starts[a] to starts[a + 1] - 1 of w and rows belong to column a, so starts needs kN +
  // 1 values.
  std::vector<double> w;
  std::vector<std::int64_t> rows, starts;
};

const Grid& grid() {
  static const Grid g = [] {
    Grid g;
    // The fixed seed gives the same weights on each run of one build, so timings can be compared.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> weight(1, 2);
    g.starts.push_back(0);
    for (std::size_t a = 0; a < kN; ++a) {
      const std::size_t r = a % kSide, k = a / kSide;
      auto edge = [&](std::size_t c) {
        // Column a lists the nodes reached from a, with 0-based rows. The tests below keep a step
        // from leaving the grid or wrapping into the next column.
        g.rows.push_back(static_cast<std::int64_t>(c));
        g.w.push_back(weight(rng));
      };
      if (r > 0) edge(a - 1);
      if (r + 1 < kSide) edge(a + 1);
      if (k > 0) edge(a - kSide);
      if (k + 1 < kSide) edge(a + kSide);
      // Pushed after the column's edges, so it is the end of this column and the start of the
      // next. Corner 0 has two neighbours, so starts begins 0, 2.
      g.starts.push_back(static_cast<std::int64_t>(g.rows.size()));
    }
    return g;
  }();
  return g;
}

constexpr std::size_t kStart = kSide / 2 + kSide * (kSide / 2);

void BM_PriorityQueueDijkstraBaseline(benchmark::State& state) {
  const Grid& g = grid();
  std::vector<double> D(kN);
  std::vector<char> done(kN);
  using Item = std::pair<double, std::size_t>;
  for (auto _ : state) {
    // The comparison with D[c] below relies on this value being larger than a real path length.
    std::fill(D.begin(), D.end(), mex::kUnreached);
    std::fill(done.begin(), done.end(), 0);
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    D[kStart] = 0;
    queue.push({0, kStart});
    while (!queue.empty()) {
      const auto [d, a] = queue.top();
      queue.pop();
      // A node may be queued several times with falling distances; the smallest comes out first
      // and the rest are skipped here.
      if (done[a]) continue;
      done[a] = 1;
      for (std::int64_t k = g.starts[a]; k < g.starts[a + 1]; ++k) {
        const auto c = static_cast<std::size_t>(g.rows[k]);
        const double nd = d + g.w[k];
        // With weights of at least 1, nodes come out in order of distance, so a finished one needs
        // no further test.
        if (!done[c] && nd < D[c]) {
          D[c] = nd;
          queue.push({nd, c});
        }
      }
    }
    benchmark::DoNotOptimize(D.data());
  }
}

void BM_Kivelmarn(benchmark::State& state) {
  const Grid& g = grid();
  // The view is given pointers into the static grid, which outlives the benchmark.
  const mex::SparseColumns<std::int64_t> W{kN, g.w.data(), g.rows.data(), g.starts.data()};
  mex::FrontPropagationInput in;
  in.start = {kStart};
  // One extraction per node is enough to cover the grid, so this limit leaves room for the full
  // propagation the baseline does.
  in.maxExtracted = kN;
  std::vector<double> D(kN), S(kN);
  mex::NullReporter reporter;
  for (auto _ : state) {
    mex::propagateFront(W, in, D.data(), S.data(), reporter);
    benchmark::DoNotOptimize(D.data());
  }
}

}  // namespace

BENCHMARK(BM_PriorityQueueDijkstraBaseline)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Kivelmarn)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  kelvane::bench::BaselineRatioReporter reporter("Baseline", "Dijkstra with std::priority_queue", {"median"});
  return kelvane::bench::RunBenchmarks(argc, argv, reporter);
}
