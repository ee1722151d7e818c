// dravestil's search (binary heap with decrease-key, the whole graph checked
// first) against Dijkstra with std::priority_queue and lazy deletion over the
// same arrays: a 1000 x 1000 grid as an 8 x N node array and a two-row edge
// list of random lengths, from the centre.
#include "BaselineRatioReporter.h"
#include "GrayGraphDistances.h"

#include <functional>
#include <limits>
#include <queue>
#include <random>
#include <utility>
#include <vector>

namespace mex = kelvane::mex;

namespace {

constexpr std::size_t kSide = 1000, kN = kSide * kSide;
// This is a 0-based index, row 500 plus 1000 * 500, so 500500; both benchmarks start from it.
constexpr std::size_t kStart = kSide / 2 + kSide * (kSide / 2);

// A node is a column of eight doubles: entry 3 is its edge count and entry 4 the 1-based number of
// its first edge. Entries 2 and 5 to 7 stay zero.
struct Graph {
  std::vector<double> nodes;  // 8 x N
  std::vector<double> edges;  // 2 x E
};

const Graph& graph() {
  static const Graph g = [] {
    Graph g;
    g.nodes.assign(8 * kN, 0.0);
    std::mt19937 rng(6);
    std::uniform_real_distribution<double> length(1, 2);
    for (std::size_t a = 0; a < kN; ++a) {
      const std::size_t r = a % kSide, k = a / kSide;
      double* node = &g.nodes[8 * a];
      node[0] = static_cast<double>(r);
      node[1] = static_cast<double>(k);
      // Read before this node's edges are appended, so it counts the edges of the earlier nodes
      // plus one. Node 0 gets 1; being a corner it adds two edges, so node 1 gets 3.
      node[4] = static_cast<double>(g.edges.size() / 2 + 1);
      auto edge = [&](std::size_t c) {
        g.edges.push_back(static_cast<double>(c + 1));
        // Both directions of a grid step are separate edges with their own draw, so going from a
        // to b may cost more than coming back.
        g.edges.push_back(length(rng));
        node[3] += 1;
      };
      if (r > 0) edge(a - 1);
      if (r + 1 < kSide) edge(a + 1);
      if (k > 0) edge(a - kSide);
      if (k + 1 < kSide) edge(a + kSide);
    }
    return g;
  }();
  return g;
}

void BM_PriorityQueueDijkstraBaseline(benchmark::State& state) {
  const Graph& g = graph();
  const double infinity = std::numeric_limits<double>::infinity();
  std::vector<double> dist(kN), last(kN);
  std::vector<char> done(kN);
  using Item = std::pair<double, std::size_t>;
  for (auto _ : state) {
    std::fill(dist.begin(), dist.end(), infinity);
    std::fill(last.begin(), last.end(), 0.0);
    std::fill(done.begin(), done.end(), 0);
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    dist[kStart] = 0;
    queue.push({0, kStart});
    while (!queue.empty()) {
      const auto [d, r] = queue.top();
      queue.pop();
      // A shorter distance pushes a second entry rather than changing the first; the later, longer
      // one is dropped here.
      if (done[r]) continue;
      done[r] = 1;
      const auto count = static_cast<std::size_t>(g.nodes[8 * r + 3]);
      const auto first = static_cast<std::size_t>(g.nodes[8 * r + 4]) - 1;
      for (std::size_t j = first; j < first + count; ++j) {
        const auto m = static_cast<std::size_t>(g.edges[2 * j]) - 1;
        const double nd = d + g.edges[2 * j + 1];
        // Lengths are at least 1, so a finished node cannot improve and its distance is final.
        if (!done[m] && nd < dist[m]) {
          dist[m] = nd;
          // Predecessors are stored 1-based, which leaves 0 to mean none, as for the start.
          last[m] = static_cast<double>(r + 1);
          queue.push({nd, m});
        }
      }
    }
    benchmark::DoNotOptimize(dist.data());
  }
}

void BM_Dravestil(benchmark::State& state) {
  const Graph& g = graph();
  // Built outside the timed loop, so the cost of constructing this view is not in the figures.
  const mex::GrayMatterGraph graph(mex::GrayNodeArray(g.nodes.data(), 8, kN, "grayNodes"), g.edges.data(), 2,
                                   g.edges.size() / 2, "grayEdges");
  mex::GraphDistanceOptions options;
  options.start = kStart;
  std::vector<double> dist(kN), last(kN);
  for (auto _ : state) {
    benchmark::DoNotOptimize(mex::grayGraphDistances(graph, options, dist.data(), last.data()));
  }
}

}  // namespace

BENCHMARK(BM_PriorityQueueDijkstraBaseline)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Dravestil)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  kelvane::bench::BaselineRatioReporter reporter("Baseline", "Dijkstra with std::priority_queue", {"median"});
  return kelvane::bench::RunBenchmarks(argc, argv, reporter);
}
