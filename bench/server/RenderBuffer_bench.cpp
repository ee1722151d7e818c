// The render buffer's transform and depth sort of 1,000,000 triangles (500,000
// vertices), from a random order and after a 2 degree turn of the camera,
// beside std::sort of the same depths in the same run.
#include "CActor.h"
#include "CMeshData.h"
#include "CPolyDataBuffer.h"
#include "SceneInfo.h"

#include "BaselineRatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// The benchmarks share one fixture of a camera, a mesh actor and a render buffer, so camera pose,
// triangle order and random generator state carry over from one to the next. Those that need a
// certain start set it themselves: a shuffle with the clock paused for random order, or an untimed
// transform and sort for a nearly sorted one. Sorting works on the depths left by the last
// transform, so UpdateTransform comes before SortTriangles.
constexpr int kVertices = 500000;
constexpr int kTriangles = 1000000;

class PlainActor : public CActor {
 public:
  using CActor::CActor;
  void Render() override {}
  const char* GetClassName() const override { return "bench"; }
};

struct Fixture {
  // Declared before the actors, which take its address when constructed; the buffer comes later
  // and is thus destroyed before the data and actors it was given.
  SceneInfo info;
  PlainActor camera{&info, 0};
  PlainActor mesh{&info, 32};
  CMeshData data;
  std::unique_ptr<CPolyDataBuffer> buffer;
  std::mt19937 rng{11};

  Fixture() {
    info.pCameraActor = &camera;
    std::uniform_real_distribution<double> u(-200, 200);
    std::vector<MeshVertex> v(kVertices);
    for (MeshVertex& x : v) {
      for (double& c : x.position) c = u(rng);
      x.normal[2] = 1;
    }
    // Triangles of nearby vertices, shuffled: a mesh whose order says nothing about depth.
    std::vector<MeshTriangle> t(kTriangles);
    for (int i = 0; i < kTriangles; ++i) {
      // The modulus caps a at 499,997, so a + 2 reaches at most 499,999, the last vertex. Triangle
      // 499,998 wraps to vertex 0, so the same triples come round again.
      const std::uint32_t a = static_cast<std::uint32_t>(i % (kVertices - 2));
      t[i].v[0] = a;
      t[i].v[1] = a + 1;
      t[i].v[2] = a + 2;
    }
    std::shuffle(t.begin(), t.end(), rng);
    std::string error;
    data.Assign(std::move(v), std::move(t), &error);
    mesh.SetRotation(CMatrix3x3::RotationX(30));
    buffer = std::make_unique<CPolyDataBuffer>(&info);
    info.pBuffer = buffer.get();
    buffer->RegisterObject(&mesh, &data);
  }
};

Fixture& F() {
  static Fixture f;
  return f;
}

void BM_StdSortBaseline(benchmark::State& state) {
  Fixture& f = F();
  const auto& triangles = f.buffer->GetTriangles();
  std::vector<int> order(triangles.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), f.rng);
    state.ResumeTiming();
    // Sorts indices through a lookup of each depth and leaves the triangles where they are.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return triangles[a].dDepth < triangles[b].dDepth; });
    benchmark::DoNotOptimize(order.data());
  }
}

void BM_UpdateTransform(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state) {
    f.buffer->UpdateTransform();
    benchmark::DoNotOptimize(f.buffer->GetVertices().data());
  }
}

void BM_SortFromRandomOrder(benchmark::State& state) {
  Fixture& f = F();
  f.camera.SetRotation(CMatrix3x3());
  f.buffer->UpdateTransform();
  for (auto _ : state) {
    state.PauseTiming();
    // The previous pass left the order sorted; without a new shuffle later passes would time
    // nearly finished work.
    std::shuffle(f.buffer->GetOrder().begin(), f.buffer->GetOrder().end(), f.rng);
    state.ResumeTiming();
    f.buffer->SortTriangles();
  }
}

void BM_TransformAndSortFromRandomOrder(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state) {
    state.PauseTiming();
    std::shuffle(f.buffer->GetOrder().begin(), f.buffer->GetOrder().end(), f.rng);
    state.ResumeTiming();
    f.buffer->UpdateTransform();
    f.buffer->SortTriangles();
  }
}

// Each pass turns the camera 2 degrees from the pose the order was sorted for.
void BM_TransformAndSortAfter2DegreeTurn(benchmark::State& state) {
  Fixture& f = F();
  f.camera.SetRotation(CMatrix3x3());
  f.buffer->UpdateTransform();
  // Gives the first timed pass an order already sorted for 0 degrees.
  f.buffer->SortTriangles();
  bool turned = false;
  for (auto _ : state) {
    turned = !turned;
    // Angles run 2, 0, 2, 0, so each pass is one 2 degree step from the last and never drifts
    // further away.
    f.camera.SetRotation(CMatrix3x3::RotationY(turned ? 2 : 0));
    f.buffer->UpdateTransform();
    f.buffer->SortTriangles();
  }
}

BENCHMARK(BM_StdSortBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UpdateTransform)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SortFromRandomOrder)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TransformAndSortFromRandomOrder)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TransformAndSortAfter2DegreeTurn)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  kelvane::bench::BaselineRatioReporter reporter("Baseline", "std::sort");
  return kelvane::bench::RunBenchmarks(argc, argv, reporter);
}
