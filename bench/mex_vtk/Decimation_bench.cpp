// tamberlov's decimation vertex by vertex (DecimateWithinBound) beside the
// filter it replaced as the baseline, in the same run: rounds of
// vtkDecimatePro at the older filter's rising errors, each round's result
// measured against the undecimated surface, stopping before the first round
// that moves any vertex beyond the bound. On marching cubes' surface of a
// sphere of radius 7 (distance volume 24^3, iso 0) and of a 256^3 blob of
// two balls (iso 0.5). The counter "faces" is what each keeps (of the
// counter "input" faces).
#include "BaselineRatioReporter.h"
#include "Isosurface.h"

#include <benchmark/benchmark.h>

#include <vtkDecimatePro.h>
#include <vtkFloatArray.h>
#include <vtkMarchingCubes.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkStructuredPoints.h>

#include <cmath>
#include <vector>

namespace {

using kelvane::mexvtk::IsosurfaceSettings;

// Samples value on a side^3 grid and contours it. The x loop is innermost because VTK numbers
// image points with x running fastest; another order would transpose the shape.
vtkSmartPointer<vtkPolyData> Cubes(int side, double iso, double (*value)(int, int, int, int)) {
  vtkNew<vtkFloatArray> scalars;
  // The cast comes first so that the product is formed in vtkIdType rather than int.
  scalars->SetNumberOfValues(vtkIdType(side) * side * side);
  vtkIdType i = 0;
  for (int z = 0; z < side; ++z)
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) scalars->SetValue(i++, static_cast<float>(value(side, x, y, z)));
  vtkNew<vtkStructuredPoints> image;
  image->SetDimensions(side, side, side);
  image->GetPointData()->SetScalars(scalars);
  vtkNew<vtkMarchingCubes> cubes;
  cubes->SetInputData(image);
  cubes->ComputeNormalsOn();
  cubes->ComputeScalarsOn();
  cubes->SetValue(0, iso);
  cubes->Update();
  // The smart pointer takes its own reference, so the surface survives when the filter is
  // destroyed on return.
  vtkSmartPointer<vtkPolyData> out = cubes->GetOutput();
  return out;
}

// Negative inside the sphere and positive outside, so the surface lies at 0. For side 24 the
// centre is 11.5, between voxels, and the sphere spans 4.5 to 18.5, clear of the volume's border.
double SphereDistance(int side, int x, int y, int z) {
  const double c = (side - 1) / 2.0;
  return std::sqrt((x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c)) - 7;
}

double Blob(int side, int x, int y, int z) {
  // The balls are given for a side of 128 and scaled: at 256, s is 2, so the first has its centre
  // at (104, 120, 128) and radius 76.
  const double s = side / 128.0;
  auto in = [&](double cx, double cy, double cz, double r) {
    return (x - cx * s) * (x - cx * s) + (y - cy * s) * (y - cy * s) + (z - cz * s) * (z - cz * s) <= r * s * r * s;
  };
  return in(52, 60, 64, 38) || in(84, 76, 60, 26) ? 1 : 0;
}

// The static holds the reference; callers get a plain pointer and must not delete it.
vtkPolyData* Sphere() {
  static const vtkSmartPointer<vtkPolyData> mesh = Cubes(24, 0, SphereDistance);
  return mesh;
}

vtkPolyData* Blob256() {
  static const vtkSmartPointer<vtkPolyData> mesh = Cubes(256, 0.5, Blob);
  return mesh;
}

// The replaced filter, as it was.
vtkSmartPointer<vtkPolyData> RoundsOfDecimatePro(vtkPolyData* mesh, const IsosurfaceSettings& settings) {
  // GetLength is the diagonal of the bounding box, so the error setting is a fraction of the
  // mesh's size.
  const double allowed = settings.DecimateMaximumError() * mesh->GetLength();
  const double wanted = static_cast<double>(mesh->GetNumberOfPolys()) * (1 - settings.decimateReduction);
  vtkSmartPointer<vtkPolyData> kept = mesh;
  // Round -1 is an extra one at zero error, before round 0 uses the initial error and later rounds
  // add the increment.
  for (int k = -1; k < settings.decimateIterations; ++k) {
    const double polys = static_cast<double>(kept->GetNumberOfPolys());
    // Also keeps the division below from meeting an empty mesh, as wanted is not negative for a
    // reduction of at most 1.
    if (polys <= wanted) break;
    const double error = k < 0 ? 0 : settings.decimateInitialError + k * settings.decimateErrorIncrement;
    vtkNew<vtkDecimatePro> decimate;
    decimate->SetInputData(kept);
    decimate->SetFeatureAngle(settings.decimateFeatureAngle);
    decimate->SetPreserveTopology(settings.decimatePreserveTopology);
    // The target is relative to the current mesh, not the first. If 100 faces are wanted and 400
    // are left, the filter is asked to remove 0.75 of them.
    decimate->SetTargetReduction(1 - wanted / polys);
    decimate->SetMaximumError(error);
    decimate->AccumulateErrorOn();
    decimate->Update();
    vtkSmartPointer<vtkPolyData> result = decimate->GetOutput();
    // A round that removed nothing needs no measuring; the next one tries again with a larger
    // error.
    if (result->GetNumberOfPolys() >= kept->GetNumberOfPolys()) continue;
    // Measured from the original mesh, so small shifts of successive rounds cannot add up unseen.
    // The failing result is dropped and the previous one returned.
    if (kelvane::mexvtk::FarthestDistance(mesh, result) > allowed) break;
    kept = result;
  }
  return kept;
}

template <vtkPolyData* (*Mesh)(), bool kBaseline>
void BM_Decimation(benchmark::State& state) {
  // Fetched before the loop, so building the surface is not timed.
  vtkPolyData* mesh = Mesh();
  vtkIdType faces = 0;
  for (auto _ : state) {
    // Both sides get default settings, hence the same reduction and error bound.
    const auto out = kBaseline ? RoundsOfDecimatePro(mesh, {}) : kelvane::mexvtk::DecimateWithinBound(mesh, {});
    faces = out->GetNumberOfPolys();
    benchmark::DoNotOptimize(out.GetPointer());
  }
  state.counters["faces"] = static_cast<double>(faces);
  state.counters["input"] = static_cast<double>(mesh->GetNumberOfPolys());
}

BENCHMARK_TEMPLATE(BM_Decimation, Sphere, true)
    ->Name("Sphere/Baseline_RoundsOfDecimatePro")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_TEMPLATE(BM_Decimation, Sphere, false)
    ->Name("Sphere/VertexByVertex")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// The large mesh is run once per repetition, and the median is taken over three of these.
BENCHMARK_TEMPLATE(BM_Decimation, Blob256, true)
    ->Name("Blob256/Baseline_RoundsOfDecimatePro")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK_TEMPLATE(BM_Decimation, Blob256, false)
    ->Name("Blob256/VertexByVertex")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  kelvane::bench::BaselineRatioReporter reporter("Baseline", "the replaced rounds of vtkDecimatePro", {"median"});
  return kelvane::bench::RunBenchmarks(argc, argv, reporter);
}
