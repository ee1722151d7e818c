// Region of interest on a 300,002-vertex triangulated sphere: a click joined
// to the previous one across the sphere (pole to pole), and the flood fill of
// a hemisphere. The baseline, measured in the same run, is a click as the
// region would do it without keeping its adjacency: a new shortest-path filter
// on the mesh copy, built and run to the end for that one click.
#include "CMeshData.h"
#include "CParametersMap.h"
#include "ROI.h"

#include "BaselineRatioReporter.h"

#include <benchmark/benchmark.h>

#include <vtkDoubleArray.h>
#include <vtkIdList.h>
#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkSphereSource.h>

#include "vtkPolyDataSingleSourceShortestPath.h"

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kMeshId = 32;
constexpr double kRadius = 100;

struct SphereMesh {
  CMeshData mesh;
  int north = 0;       // the poles are points 0 and 1 of the sphere source
  int south = 1;
  int nearSouth = -1;  // a vertex of the ring next to the south pole
  std::vector<int> equator;  // four vertices a quarter turn apart
};

SphereMesh& Sphere() {
  static SphereMesh* sphere = [] {
    auto* s = new SphereMesh;
    vtkNew<vtkSphereSource> source;
    source->SetThetaResolution(600);
    source->SetPhiResolution(502);  // 600 * 500 + 2 points
    source->SetRadius(kRadius);
    source->Update();
    CParametersMap out;
    s->mesh.CreateFromVtkPolyData(source->GetOutput(), out);
    s->nearSouth = s->mesh.FindClosestVertex(CVector(0, 1, -kRadius));
    for (int k = 0; k < 4; ++k) {
      const double a = k * 3.14159265358979323846 / 2;
      s->equator.push_back(s->mesh.FindClosestVertex(CVector(kRadius * std::cos(a), kRadius * std::sin(a), 0)));
    }
    return s;
  }();
  return *sphere;
}

ROI::MeshLookup Lookup() {
  return [](int id) -> ROI::MeshAccess {
    if (id != kMeshId) return {};
    return {&Sphere().mesh, Sphere().mesh.GetVertices()};
  };
}

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

std::vector<vtkIdType> FreshFilterPath(vtkPolyData* copy, vtkIdType start, vtkIdType end) {
  vtkNew<vtkPolyDataSingleSourceShortestPath> filter;
  filter->SetInputData(copy);
  filter->SetStartVertex(start);
  filter->SetEndVertex(end);
  filter->Update();
  std::vector<vtkIdType> ids;
  for (vtkIdType i = 0; i < filter->GetIdList()->GetNumberOfIds(); ++i) ids.push_back(filter->GetIdList()->GetId(i));
  return ids;
}

// A far click without a kept adjacency: filter built and run for this click.
void BM_Baseline_FreshFilterClick(benchmark::State& state) {
  SphereMesh& s = Sphere();
  auto copy = vtk::TakeSmartPointer(s.mesh.BuildVtkPolyDataTriangles());
  std::size_t ids = 0;
  bool toSouth = true;
  for (auto _ : state) {
    ids = FreshFilterPath(copy, s.north, toSouth ? s.south : s.nearSouth).size();
    toSouth = !toSouth;
    benchmark::DoNotOptimize(ids);
  }
  state.counters["path_ids"] = static_cast<double>(ids);
}

// A far click on a region that has clicked before: the path search on the
// kept adjacency, the check that the mesh is unchanged, and the painting.
// Ends alternate, so that every click runs a search.
void BM_RegionFarClick(benchmark::State& state) {
  SphereMesh& s = Sphere();
  ROI roi(Lookup(), kMeshId);
  roi.addConnectedPoint(s.north);
  roi.addConnectedPoint(s.nearSouth);  // the first search builds the adjacency
  roi.removeLastSegment();
  bool toSouth = true;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    roi.addConnectedPoint(toSouth ? s.south : s.nearSouth);
    const auto t1 = Clock::now();
    state.SetIterationTime(Seconds(t0, t1));
    roi.removeLastSegment();
    toSouth = !toSouth;
  }
  // The same path as the filter built afresh.
  roi.addConnectedPoint(s.south);
  const std::vector<int> entries = roi.getPoints();
  auto copy = vtk::TakeSmartPointer(s.mesh.BuildVtkPolyDataTriangles());
  const std::vector<vtkIdType> fresh = FreshFilterPath(copy, s.north, s.south);
  const std::vector<vtkIdType> kept(entries.begin() + 1, entries.end() - 1);
  if (kept != fresh) state.SkipWithError("the region's path differs from the filter's");
  state.counters["path_ids"] = static_cast<double>(kept.size());
  state.counters["adjacency_builds"] = roi.GetAdjacencyBuilds();
}

// The first click that searches: the mesh copy is there, the adjacency is not.
void BM_RegionFirstFarClick(benchmark::State& state) {
  SphereMesh& s = Sphere();
  for (auto _ : state) {
    state.PauseTiming();
    auto roi = std::make_unique<ROI>(Lookup(), kMeshId);
    roi->addConnectedPoint(s.north);
    state.ResumeTiming();
    roi->addConnectedPoint(s.south);
    state.PauseTiming();
    roi.reset();
    state.ResumeTiming();
  }
}

// Fill of the northern hemisphere inside an outline joining four vertices of
// the equator.
void BM_RegionFillHemisphere(benchmark::State& state) {
  SphereMesh& s = Sphere();
  ROI roi(Lookup(), kMeshId);
  int added = 0;
  for (auto _ : state) {
    for (int v : s.equator) roi.addConnectedPoint(v);
    const auto t0 = Clock::now();
    added = roi.fill(s.north);
    const auto t1 = Clock::now();
    state.SetIterationTime(Seconds(t0, t1));
    roi.removeAllPoints();
  }
  state.counters["fill_entries"] = added;
}

BENCHMARK(BM_Baseline_FreshFilterClick)->Unit(benchmark::kMillisecond)->Iterations(6)->Repetitions(5);
BENCHMARK(BM_RegionFarClick)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10)->Repetitions(5);
BENCHMARK(BM_RegionFirstFarClick)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(BM_RegionFillHemisphere)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  kelvane::bench::BaselineRatioReporter reporter("Baseline", "a click with a filter built for it", {"median"});
  return kelvane::bench::RunBenchmarks(argc, argv, reporter);
}
