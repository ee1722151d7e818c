// Shortest path between the poles of a 300,002-vertex triangulated sphere, the
// filter (adjacency built afresh on every run, as the regions of interest use
// it) beside a plain Dijkstra in the same run: a compressed adjacency built
// from the same triangles and a std::priority_queue with lazy deletion.
#include "vtkPolyDataSingleSourceShortestPath.h"

#include "BaselineRatioReporter.h"

#include <benchmark/benchmark.h>

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkDoubleArray.h>
#include <vtkIdList.h>
#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkSphereSource.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <queue>
#include <string>
#include <utility>
#include <vector>

namespace {

// Poles are points 0 and 1 of vtkSphereSource's output; the points after
// them run down one meridian first, so point 2 + 50 is 51 rings from the start.
constexpr vtkIdType kStart = 0;
constexpr vtkIdType kEnd = 1;
constexpr vtkIdType kNearEnd = 2 + 50;

vtkPolyData* Sphere() {
  static vtkSmartPointer<vtkPolyData> sphere = [] {
    vtkNew<vtkSphereSource> source;
    source->SetThetaResolution(600);
    source->SetPhiResolution(502);  // 600 * 500 + 2 points
    source->SetRadius(100);
    source->Update();
    vtkSmartPointer<vtkPolyData> pd = source->GetOutput();
    return pd;
  }();
  return sphere;
}

struct BaselineResult {
  std::vector<vtkIdType> path;  // end first
  double distance = -1;
};

BaselineResult PlainDijkstra(vtkPolyData* pd, vtkIdType start, vtkIdType end) {
  const vtkIdType n = pd->GetNumberOfPoints();
  // Compressed adjacency: count each cell edge at both ends, fill, then drop
  // repeats within each vertex's short range.
  std::vector<vtkIdType> offsets(n + 1, 0);
  const auto forEachEdge = [pd](auto&& visit) {
    auto it = vtk::TakeSmartPointer(pd->GetPolys()->NewIterator());
    for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell()) {
      vtkIdType count = 0;
      const vtkIdType* p = nullptr;
      it->GetCurrentCell(count, p);
      if (count != 3 && count < 5) continue;
      for (vtkIdType i = 0; i < count; ++i) visit(p[i], p[(i + 1) % count]);
    }
  };
  forEachEdge([&](vtkIdType a, vtkIdType b) {
    ++offsets[a + 1];
    ++offsets[b + 1];
  });
  for (vtkIdType v = 0; v < n; ++v) offsets[v + 1] += offsets[v];
  std::vector<vtkIdType> fill(offsets.begin(), offsets.end() - 1);
  std::vector<vtkIdType> neighbours(offsets[n]);
  forEachEdge([&](vtkIdType a, vtkIdType b) {
    neighbours[fill[a]++] = b;
    neighbours[fill[b]++] = a;
  });
  vtkIdType kept = 0;
  for (vtkIdType v = 0; v < n; ++v) {
    const auto first = neighbours.begin() + offsets[v];
    const auto last = neighbours.begin() + offsets[v + 1];
    std::sort(first, last);
    const auto end = std::unique(first, last);
    offsets[v] = kept;
    kept = std::copy(first, end, neighbours.begin() + kept) - neighbours.begin();
  }
  offsets[n] = kept;

  std::vector<double> dist(n, std::numeric_limits<double>::infinity());
  std::vector<vtkIdType> pred(n, -1);
  using Entry = std::pair<double, vtkIdType>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
  dist[start] = 0;
  queue.emplace(0.0, start);
  while (!queue.empty()) {
    const auto [du, u] = queue.top();
    queue.pop();
    if (du > dist[u]) continue;
    double pu[3];
    pd->GetPoint(u, pu);
    for (vtkIdType k = offsets[u]; k < offsets[u + 1]; ++k) {
      const vtkIdType v = neighbours[k];
      double pv[3];
      pd->GetPoint(v, pv);
      const double alt = du + std::sqrt(vtkMath::Distance2BetweenPoints(pu, pv));
      if (alt < dist[v]) {
        dist[v] = alt;
        pred[v] = u;
        queue.emplace(alt, v);
      }
    }
  }
  BaselineResult r;
  if (dist[end] == std::numeric_limits<double>::infinity()) return r;
  r.distance = dist[end];
  for (vtkIdType v = end; v != start; v = pred[v]) r.path.push_back(v);
  r.path.push_back(start);
  return r;
}

void BM_Baseline(benchmark::State& state) {
  vtkPolyData* pd = Sphere();
  for (auto _ : state) {
    BaselineResult r = PlainDijkstra(pd, kStart, kEnd);
    benchmark::DoNotOptimize(r.path.data());
  }
}

void RunFilter(benchmark::State& state, vtkIdType end, bool stopAtEnd) {
  vtkPolyData* pd = Sphere();
  const double expected = PlainDijkstra(pd, kStart, end).distance;
  double found = -1;
  vtkIdType ids = 0;
  for (auto _ : state) {
    vtkNew<vtkPolyDataSingleSourceShortestPath> filter;
    filter->SetInputData(pd);
    filter->SetStartVertex(kStart);
    filter->SetEndVertex(end);
    filter->SetStopWhenEndReached(stopAtEnd);
    filter->Update();
    ids = filter->GetIdList()->GetNumberOfIds();
    found = filter->Getd()->GetValue(end);
    benchmark::DoNotOptimize(ids);
  }
  if (std::abs(found - expected) > 1e-9 * expected)
    state.SkipWithError("filter and baseline disagree on the distance");
  state.counters["path_ids"] = static_cast<double>(ids);
}

void BM_FilterFullSearch(benchmark::State& state) { RunFilter(state, kEnd, false); }
void BM_FilterStopAtEnd(benchmark::State& state) { RunFilter(state, kEnd, true); }
// A short path: the adjacency, built for the whole mesh, is most of the time.
void BM_FilterStopAtNearEnd(benchmark::State& state) { RunFilter(state, kNearEnd, true); }

BENCHMARK(BM_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterFullSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterStopAtEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterStopAtNearEnd)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  kelvane::bench::BaselineRatioReporter reporter("Baseline", "the plain Dijkstra", {"mean", "median"});
  return kelvane::bench::RunBenchmarks(argc, argv, reporter);
}
