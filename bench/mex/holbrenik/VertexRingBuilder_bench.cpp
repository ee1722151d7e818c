// holbrenik's ordered rings on a closed torus of 10^6 faces against one pass
// that only gathers each vertex's face pairs (the first thing the rings
// need), on the same faces; and the rings of one vertex in 100,000 faces
// listed in reverse order (a valence no torus vertex has), against the same
// gathering pass over those faces.
#include "BaselineRatioReporter.h"
#include "VertexRingBuilder.h"

#include <vector>

namespace mex = kelvane::mex;

namespace {

constexpr std::size_t kU = 1000, kV = 500, kN = kU * kV;  // 2 kU kV faces

// A vertex is a corner of six faces: twice as a, twice as c, once as b and once as d. The mesh is
// built on the first call and kept for both benchmarks.
const std::vector<mex::TriangleFace>& torus() {
  static const std::vector<mex::TriangleFace> faces = [] {
    std::vector<mex::TriangleFace> f;
    f.reserve(2 * kN);
    // The remainders join opposite borders and leave no boundary: id(1000, 0) is vertex 0 again,
    // and so is id(0, 500).
    auto id = [](std::size_t i, std::size_t j) { return i % kU + kU * (j % kV); };
    for (std::size_t j = 0; j < kV; ++j)
      for (std::size_t i = 0; i < kU; ++i) {
        const std::size_t a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
        // The two triangles share the diagonal, run from c to a in this one and from a to c in the
        // next, so their orientation agrees.
        f.push_back({a, b, c});
        f.push_back({a, c, d});
      }
    return f;
  }();
  return faces;
}

struct Pair {
  std::size_t first, second;
};

void BM_GatherFacePairsBaseline(benchmark::State& state) {
  const std::vector<mex::TriangleFace>& faces = torus();
  for (auto _ : state) {
    std::vector<std::size_t> offset(kN + 1, 0);
    // Counts go one place to the right, so that the running sum below turns offset[v] into the
    // start of v's pairs. With six per vertex the starts are 0, 6, 12.
    for (const auto& f : faces) ++offset[f.a + 1], ++offset[f.b + 1], ++offset[f.c + 1];
    for (std::size_t i = 0; i < kN; ++i) offset[i + 1] += offset[i];
    std::vector<Pair> pairs(3 * faces.size());
    // These cursors advance as pairs are written, while offset keeps the starts.
    std::vector<std::size_t> next(offset.begin(), offset.end() - 1);
    for (const auto& f : faces) {
      // The corners are rotated, not swapped, so a pair keeps the face's direction around its
      // vertex.
      pairs[next[f.a]++] = {f.b, f.c};
      pairs[next[f.b]++] = {f.c, f.a};
      pairs[next[f.c]++] = {f.a, f.b};
    }
    benchmark::DoNotOptimize(pairs.data());
  }
}

const std::vector<mex::TriangleFace>& reversedFan() {
  static const std::vector<mex::TriangleFace> faces = [] {
    constexpr std::size_t kValence = 100000;
    std::vector<mex::TriangleFace> f;
    // Testing before the decrement lets the unsigned k reach 0 and stop. The first face is {0,
    // 100000, 1}, closing the fan, and the last is {0, 1, 2}.
    for (std::size_t k = kValence; k-- > 0;) f.push_back({0, 1 + k, 1 + (k + 1) % kValence});
    return f;
  }();
  return faces;
}

// Vertex indices must be below n, since offset has n + 1 entries and is written at index + 1.
void gatherPairs(const std::vector<mex::TriangleFace>& faces, std::size_t n) {
  std::vector<std::size_t> offset(n + 1, 0);
  for (const auto& f : faces) ++offset[f.a + 1], ++offset[f.b + 1], ++offset[f.c + 1];
  for (std::size_t i = 0; i < n; ++i) offset[i + 1] += offset[i];
  std::vector<Pair> pairs(3 * faces.size());
  std::vector<std::size_t> next(offset.begin(), offset.end() - 1);
  for (const auto& f : faces) {
    pairs[next[f.a]++] = {f.b, f.c};
    pairs[next[f.b]++] = {f.c, f.a};
    pairs[next[f.c]++] = {f.a, f.b};
  }
  benchmark::DoNotOptimize(pairs.data());
}

void BM_GatherFanPairsBaseline(benchmark::State& state) {
  // The rim has as many vertices as there are faces; the hub, vertex 0, makes one more: 100,001.
  for (auto _ : state) gatherPairs(reversedFan(), reversedFan().size() + 1);
}

void BM_HolbrenikReversedFan(benchmark::State& state) {
  for (auto _ : state) {
    mex::VertexRings rings = mex::orderedRings(reversedFan(), reversedFan().size() + 1);
    benchmark::DoNotOptimize(rings.vertex.data());
  }
}

void BM_Holbrenik(benchmark::State& state) {
  const std::vector<mex::TriangleFace>& faces = torus();
  for (auto _ : state) {
    mex::VertexRings rings = mex::orderedRings(faces, kN);
    benchmark::DoNotOptimize(rings.vertex.data());
  }
}

}  // namespace

BENCHMARK(BM_GatherFacePairsBaseline)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Holbrenik)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_GatherFanPairsBaseline)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_HolbrenikReversedFan)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  kelvane::bench::BaselineRatioReporter reporter("Baseline", "one pass gathering each vertex's face pairs", {"median"});
  return kelvane::bench::RunBenchmarks(argc, argv, reporter);
}
