// grevalost's core (the VTK extensions' mesh from a label volume: bordered
// volume, marching cubes, reversed winding, point normals, vertex and
// triangle arrays) beside the server core's "build_mesh" path with smoothing
// and decimation off, on the same 128^3 blob in the same run.
#include "BaselineRatioReporter.h"
#include "BuildMesh.h"
#include "CDoubleArray.h"
#include "CGrayVolume.h"
#include "CMeshData.h"
#include "CParametersMap.h"
#include "MeshExtensions.h"

#include <benchmark/benchmark.h>

#include <vtkPolyData.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kSide = 128;

// Two overlapping balls, as a segmentation of a blob would give.
const std::vector<double>& Blob() {
  static const std::vector<double> blob = [] {
    std::vector<double> v(std::size_t(kSide) * kSide * kSide);
    std::size_t i = 0;
    for (int z = 0; z < kSide; ++z)
      for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x, ++i) {
          const double a = (x - 52.0) * (x - 52.0) + (y - 60.0) * (y - 60.0) + (z - 64.0) * (z - 64.0);
          const double b = (x - 84.0) * (x - 84.0) + (y - 76.0) * (y - 76.0) + (z - 60.0) * (z - 60.0);
          // Squared distances are compared, which avoids a root. Voxel (90, 60, 64) is just inside
          // the first ball with 1444; (91, 60, 64) has 1521 and is outside it, but the second ball
          // takes it with 321 against 676.
          v[i] = a <= 38.0 * 38.0 || b <= 26.0 * 26.0 ? 1 : 0;
        }
    return v;
  }();
  return blob;
}

// The input map is filled once before the loop; creating the volume, meshing and converting to
// arrays are timed.
void BM_ServerBuildMesh_Baseline(benchmark::State& state) {
  CParametersMap in;
  auto voxels = std::make_unique<CDoubleArray>();
  // The array must have its size before the copy below writes kSide^3 values into fValues.
  voxels->Create(3, kSide, kSide, kSide);
  std::copy(Blob().begin(), Blob().end(), voxels->fValues);
  in.SetArray("voxels", std::move(voxels));
  in.SetInt("do_smooth_pre", 0);
  in.SetInt("do_decimate", 0);
  in.SetInt("do_smooth", 0);
  std::size_t triangles = 0;
  for (auto _ : state) {
    // A fresh volume and output map in each iteration keep results from carrying over to the next.
    CGrayVolume volume;
    CParametersMap out;
    volume.CreateFromArray(in, out);
    vtkPolyData* data = volume.BuildMesh();
    kelvane::RunSurfacePipeline(data, in);
    CMeshData mesh;
    mesh.CreateFromVtkPolyData(data, out);
    // Releases the reference from BuildMesh once the mesh has been made from the data; without it
    // each iteration would leak a surface.
    data->Delete();
    triangles = static_cast<std::size_t>(mesh.GetTriangleCount());
    benchmark::DoNotOptimize(mesh.GetVertices());
  }
  // The count from the last iteration is reported on both sides, so a difference in the surfaces
  // shows beside the times.
  state.counters["triangles"] = static_cast<double>(triangles);
}

void BM_ExtensionMeshFromLabels(benchmark::State& state) {
  const std::int64_t dims[3] = {kSide, kSide, kSide};
  // Unit spacing leaves the extension's mesh in voxel units.
  const double unit[3] = {1, 1, 1};
  std::size_t triangles = 0;
  for (auto _ : state) {
    const CMeshData mesh = kelvane::mexvtk::MeshFromLabels(Blob().data(), dims, unit);
    triangles = static_cast<std::size_t>(mesh.GetTriangleCount());
    benchmark::DoNotOptimize(mesh.GetVertices());
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}

BENCHMARK(BM_ServerBuildMesh_Baseline)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ExtensionMeshFromLabels)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  kelvane::bench::BaselineRatioReporter reporter("Baseline", "the server core's build_mesh path", {"median"});
  return kelvane::bench::RunBenchmarks(argc, argv, reporter);
}
