// Volume to mesh: the server's surface pipeline (volume from an array or a
// class file, marching cubes with reversed winding, smoothing, decimation,
// smoothing, normals) timed stage by stage beside the same VTK filters called
// directly on the same data in the same run (the reversal there by
// vtkReverseSense); and the curvature measure on a
// mesh of about 300,000 vertices beside VTK's own mean curvature filter.
#include "BuildMesh.h"
#include "CDoubleArray.h"
#include "CGrayVolume.h"
#include "CMeshData.h"
#include "CParametersMap.h"
#include "CVTKFilter.h"
#if __has_include("CMesh.h")
#include "CMesh.h"
#include "SceneInfo.h"
#endif
#include "MeshCurvature.h"
#include "TempDir.h"

#include <benchmark/benchmark.h>

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkCurvatures.h>
#include <vtkDataArray.h>
#include <vtkDecimatePro.h>
#include <vtkImageData.h>
#include <vtkMarchingCubes.h>
#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkPointData.h>
#include <vtkPolyDataNormals.h>
#include <vtkReverseSense.h>
#include <vtkSmartPointer.h>
#include <vtkSmoothPolyDataFilter.h>
#include <vtkSphereSource.h>
#include <vtkTriangleFilter.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// The last stage hands the surface over: to the mesh actor's arrays in the
// server, to plain vectors of positions, normals and indices directly.
const char* const kStages[] = {"volume", "cubes", "smooth_pre", "decimate", "smooth", "normals", "to_mesh"};
// Must equal the number of names in kStages. Both pipelines take one time point more than this,
// since n stages have n + 1 ends.
constexpr int kStageCount = 7;

struct StageTimes {
  // Sums over the iterations so far, in the order of kStages. Report leaves the division by the
  // iteration count to the library.
  double ms[kStageCount] = {0, 0, 0, 0, 0, 0, 0};
  long long triangles = 0;
  double Total() const {
    double t = 0;
    for (double m : ms) t += m;
    return t;
  }
};

// Both pipelines' stage times as counters (averaged over iterations), with
// the ratio of the totals.
void Report(benchmark::State& state, const StageTimes& server, const StageTimes& direct) {
  using benchmark::Counter;
  for (int s = 0; s < kStageCount; ++s) {
    state.counters[std::string("server_") + kStages[s] + "_ms"] = Counter(server.ms[s], Counter::kAvgIterations);
    state.counters[std::string("direct_") + kStages[s] + "_ms"] = Counter(direct.ms[s], Counter::kAvgIterations);
  }
  state.counters["server_triangles"] = Counter(static_cast<double>(server.triangles), Counter::kAvgIterations);
  state.counters["direct_triangles"] = Counter(static_cast<double>(direct.triangles), Counter::kAvgIterations);
  // No averaging flag is needed here, because both totals cover the same iterations and the count
  // cancels: 600 ms against 500 ms gives 1.2 however many iterations made them up. Zero stands for
  // a direct pipeline without any time.
  state.counters["ratio"] = direct.Total() > 0 ? server.Total() / direct.Total() : 0;
}

// ---------------------------------------------------------------- inputs

// A lumpy blob filling most of an n^3 grid: a sphere with a few bulges.
const CDoubleArray& Blob128() {
  // The grid has about two million voxels with several trigonometric calls each, so it is computed
  // once and handed out by reference.
  static const std::unique_ptr<CDoubleArray> blob = [] {
    constexpr int n = 128;
    auto a = std::make_unique<CDoubleArray>();
    a->Create(3, n, n, n);
    const double c = (n - 1) / 2.0;
    for (int k = 0; k < n; ++k)
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          const double x = i - c, y = j - c, z = k - c;
          // The small term keeps z / r defined at the centre and below 1 in size for acos. With n
          // = 128 the centre is at 63.5, between voxels, so r is not zero here, but an odd n would
          // put a voxel on it.
          const double r = std::sqrt(x * x + y * y + z * z) + 1e-9;
          // The two terms add up to at most 10 in size, so the surface stays between 35 and 55
          // voxels from the centre. The outermost voxels are at least 63.5 away, so the blob does
          // not touch the edge of the grid.
          const double bulge = 6 * std::sin(3 * std::atan2(y, x)) * (z / r) + 4 * std::cos(5 * std::acos(z / r));
          // The first index runs fastest; DirectFromArray reads the values back with the same
          // formula.
          a->fValues[i + n * (j + n * k)] = r < 45 + bulge ? 1.0 : 0.0;
        }
    return a;
  }();
  return *blob;
}

constexpr int kClassX = 256, kClassY = 256, kClassZ = 160;

// A synthetic segmentation: nested ellipsoids of white matter, gray matter and CSF.
unsigned char ClassVoxel(int x, int y, int z) {
  const double u = (x - 127.5) / 100, v = (y - 127.5) / 110, w = (z - 79.5) / 70;
  // The ripple shifts r by at most 0.05, so nothing beyond 1.0 ellipsoid radii is labelled. That
  // is 100, 110 and 70 voxels from the centre along x, y and z, which stays inside the voi bounds
  // ClassFile writes in its header.
  const double r = std::sqrt(u * u + v * v + w * w) + 0.05 * std::sin(0.3 * x) * std::cos(0.25 * y);
  // The tests run from the inside out and the first match wins, so each shell needs only its outer
  // limit: r = 0.8 fails the first test and gets 0x20. DirectFromClassFile picks out 0x10, the
  // innermost region.
  if (r < 0.7) return 0x10;
  if (r < 0.85) return 0x20;
  if (r < 0.95) return 0x30;
  return 0;
}

struct ClassFile {
  kelvane::test::TempDir dir;
  std::string path;
  // Length of the text header in bytes, which is where the voxel bytes begin.
  long dataOffset = 0;
  ClassFile() {
    path = dir.file("synthetic.class");
    char header[512];
    // snprintf returns the length without the terminating null, so n is both the number of header
    // bytes to write and the offset of the first voxel. The voi bounds are repeated as constants
    // in DirectFromClassFile and have to change together with them.
    const int n = std::snprintf(header, sizeof header,
                                "version=2\nminor=1\nvoi_xmin=8\nvoi_xmax=247\nvoi_ymin=4\nvoi_ymax=251\nvoi_zmin=2\n"
                                "voi_zmax=157\nxsize=%d\nysize=%d\nzsize=%d\ncsf_mean=60\ngray_mean=120\n"
                                "white_mean=200\nstdev=10\nconfidence=0.75\nsmoothness=3\n",
                                kClassX, kClassY, kClassZ);
    dataOffset = n;
    std::vector<unsigned char> bytes(header, header + n);
    // One byte per voxel with x fastest, then y, then z, which is the order DirectFromClassFile
    // indexes.
    for (int z = 0; z < kClassZ; ++z)
      for (int y = 0; y < kClassY; ++y)
        for (int x = 0; x < kClassX; ++x) bytes.push_back(ClassVoxel(x, y, z));
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
  }
};

const ClassFile& SyntheticClassFile() {
  static const ClassFile file;
  return file;
}

// ---------------------------------------------------------------- the server's pipeline

void RunCoreStages(CGrayVolume& volume, CParametersMap& in, StageTimes& sum, Clock::time_point start) {
  // The caller took start before it created the volume, so the first stage covers everything from
  // there to here.
  const auto t1 = Clock::now();
  vtkPolyData* data = volume.BuildMesh();
  const auto t2 = Clock::now();
  // The filters and the final copy all work on the one object BuildMesh returned. Smooth runs
  // twice, before and after the decimation, as in RunBareStages.
  CVTKFilter::Smooth(data, in);
  const auto t3 = Clock::now();
  CVTKFilter::DecimatePolyData(data, in);
  const auto t4 = Clock::now();
  CVTKFilter::Smooth(data, in);
  const auto t5 = Clock::now();
  CVTKFilter::BuildNormals(data, in);
  const auto t6 = Clock::now();
  CMeshData mesh;
  CParametersMap out;
  mesh.CreateFromVtkPolyData(data, out);
  const auto t7 = Clock::now();
  // Stage s lasts from t[s] to t[s + 1], so the eight points give the seven stages, and their
  // order has to follow kStages.
  const Clock::time_point t[] = {start, t1, t2, t3, t4, t5, t6, t7};
  for (int s = 0; s < kStageCount; ++s) sum.ms[s] += Ms(t[s], t[s + 1]);
  sum.triangles += mesh.GetTriangleCount();
  // The surface from BuildMesh is released by hand, after the last time point, so that freeing it
  // is not counted in a stage.
  data->Delete();
}

// ---------------------------------------------------------------- the same filters called directly

template <typename Filter>
vtkSmartPointer<vtkPolyData> Direct(vtkDataObject* input, Filter* filter) {
  filter->SetInputData(input);
  filter->Update();
  auto out = vtkSmartPointer<vtkPolyData>::New();
  // The shallow copy shares the output's arrays by reference count. The surface therefore outlives
  // a filter that is local to the caller, as in smoothFilter, and no point or cell data is copied
  // within the timed stage.
  out->ShallowCopy(filter->GetOutput());
  return out;
}

// The least a consumer of the surface does: copy positions, normals and
// triangle indices out into plain arrays.
void ExportArrays(vtkPolyData* surface, std::vector<double>& positions, std::vector<double>& normals,
                  std::vector<std::uint32_t>& indices) {
  const vtkIdType n = surface->GetNumberOfPoints();
  positions.resize(static_cast<size_t>(3 * n));
  normals.resize(static_cast<size_t>(3 * n));
  // The surface must already carry point normals, as there is no check for null; RunBareStages
  // computes them in the stage before.
  vtkDataArray* pointNormals = surface->GetPointData()->GetNormals();
  for (vtkIdType i = 0; i < n; ++i) {
    surface->GetPoint(i, &positions[static_cast<size_t>(3 * i)]);
    pointNormals->GetTuple(i, &normals[static_cast<size_t>(3 * i)]);
  }
  // NewIterator returns a reference the caller owns. TakeSmartPointer adopts it without adding
  // another, so the iterator is freed at the end of the function.
  auto it = vtk::TakeSmartPointer(surface->GetPolys()->NewIterator());
  indices.reserve(static_cast<size_t>(3 * surface->GetNumberOfPolys()));
  for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell()) {
    vtkIdType count = 0;
    const vtkIdType* ids = nullptr;
    it->GetCurrentCell(count, ids);
    // Cells that are not triangles are left out, so the length of indices is a multiple of three
    // and RunBareStages can divide it to count triangles.
    if (count == 3)
      for (int c = 0; c < 3; ++c) indices.push_back(static_cast<std::uint32_t>(ids[c]));
  }
}

void RunBareStages(vtkImageData* image, StageTimes& sum, Clock::time_point start) {
  const auto t1 = Clock::now();
  vtkNew<vtkMarchingCubes> cubes;
  // NewImage and its callers store 1 outside the object and 0 inside, so the level 0.5 puts the
  // surface halfway between an inside voxel and its outside neighbour.
  cubes->SetValue(0, 0.5);
  // Normals made here would be out of date after the smoothing and decimation; they are computed
  // once, in the normals stage.
  cubes->ComputeNormalsOff();
  cubes->ComputeGradientsOff();
  cubes->ComputeScalarsOff();
  auto surface = Direct(image, cubes.Get());
  // VTK's own reversal of the cells, so that the later filters see the same
  // winding, and do the same work, as in the server.
  vtkNew<vtkReverseSense> reverse;
  reverse->ReverseCellsOn();
  // The surface has no normals at this point, so only the order of the cells' points is to be
  // reversed.
  reverse->ReverseNormalsOff();
  surface = Direct(surface, reverse.Get());
  const auto t2 = Clock::now();
  // Both smoothing stages share these settings. Each call makes a new filter and returns a surface
  // that stays valid after the filter is gone.
  auto smoothFilter = [](vtkPolyData* in) {
    vtkNew<vtkSmoothPolyDataFilter> f;
    f->SetNumberOfIterations(20);
    f->SetRelaxationFactor(0.1);
    f->SetFeatureAngle(45);
    f->SetEdgeAngle(15);
    f->BoundarySmoothingOn();
    f->FeatureEdgeSmoothingOff();
    return Direct(in, f.Get());
  };
  surface = smoothFilter(surface);
  const auto t3 = Clock::now();
  vtkNew<vtkDecimatePro> decimate;
  decimate->BoundaryVertexDeletionOn();
  decimate->SetDegree(25);
  decimate->PreserveTopologyOn();
  // Asks for 90% of the triangles to go, for example 100,000 down to 10,000. With the topology
  // preserved the filter may stop short of that, so the triangle count of the result is reported
  // and not assumed.
  decimate->SetTargetReduction(0.9);
  decimate->AccumulateErrorOn();
  surface = Direct(surface, decimate.Get());
  const auto t4 = Clock::now();
  surface = smoothFilter(surface);
  const auto t5 = Clock::now();
  vtkNew<vtkPolyDataNormals> normals;
  normals->ComputePointNormalsOn();
  // Without splitting, points on sharp edges are not duplicated, so the point count stays that of
  // the smoothed surface.
  normals->SplittingOff();
  surface = Direct(surface, normals.Get());
  const auto t6 = Clock::now();
  std::vector<double> positions, vertexNormals;
  std::vector<std::uint32_t> indices;
  ExportArrays(surface, positions, vertexNormals, indices);
  const auto t7 = Clock::now();
  const Clock::time_point t[] = {start, t1, t2, t3, t4, t5, t6, t7};
  for (int s = 0; s < kStageCount; ++s) sum.ms[s] += Ms(t[s], t[s + 1]);
  sum.triangles += static_cast<long long>(indices.size() / 3);
}

// Makes an image filled with 1, meaning outside. The callers then write 0 for the object's voxels,
// and whatever they leave alone, the border included, remains outside.
vtkSmartPointer<vtkImageData> NewImage(int nx, int ny, int nz, double ox, double oy, double oz) {
  auto image = vtkSmartPointer<vtkImageData>::New();
  image->SetDimensions(nx, ny, nz);
  image->SetOrigin(ox, oy, oz);
  image->SetSpacing(1, 1, 1);
  image->AllocateScalars(VTK_UNSIGNED_CHAR, 1);
  // The cast comes first so that the whole product is computed in size_t.
  std::memset(image->GetScalarPointer(), 1, static_cast<size_t>(nx) * ny * nz);
  return image;
}

void ServerFromArray(CParametersMap& in, StageTimes& sum) {
  CParametersMap out;
  const auto t0 = Clock::now();
  CGrayVolume volume;
  volume.CreateFromArray(in, out);
  RunCoreStages(volume, in, sum, t0);
}

void DirectFromArray(const CDoubleArray& blob, StageTimes& sum) {
  const int n = blob.nSizes[0];
  const auto t0 = Clock::now();
  // One voxel of border on every side makes 130 samples per axis for n = 128 and closes the
  // surface even where an object reaches the edge. The origin of -1 makes up for the shift: voxel
  // 0 is stored at index 1 and still lies at coordinate 0.
  auto image = NewImage(n + 2, n + 2, n + 2, -1, -1, -1);
  auto* dst = static_cast<unsigned char*>(image->GetScalarPointer());
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        if (blob.fValues[i + n * (j + n * k)] > 0) dst[(i + 1) + (n + 2) * ((j + 1) + (n + 2) * (k + 1))] = 0;
  RunBareStages(image, sum, t0);
}

bool ServerFromClassFile(const ClassFile& file, CParametersMap& in, StageTimes& sum) {
  CParametersMap out;
  // The clock starts ahead of the load, so reading the file counts towards the volume stage here
  // and in DirectFromClassFile alike.
  const auto t0 = Clock::now();
  CGrayVolume volume;
  if (!volume.LoadClass(file.path, in, out)) return false;
  RunCoreStages(volume, in, sum, t0);
  return true;
}

bool DirectFromClassFile(const ClassFile& file, StageTimes& sum) {
  // Both ends are inclusive and equal to the voi bounds in the header ClassFile writes.
  const int x0 = 8, x1 = 247, y0 = 4, y1 = 251, z0 = 2, z1 = 157;
  const auto t0 = Clock::now();
  std::vector<unsigned char> data(static_cast<size_t>(kClassX) * kClassY * kClassZ);
  FILE* f = std::fopen(file.path.c_str(), "rb");
  if (!f) return false;
  // The read skips the header and must deliver the full grid; the voi is cut out of it afterwards.
  // A short read counts as a failure.
  const bool ok = std::fseek(f, file.dataOffset, SEEK_SET) == 0 && std::fread(data.data(), 1, data.size(), f) == data.size();
  std::fclose(f);
  if (!ok) return false;
  // The 3 is one for the inclusive upper bound and two for the border: x gives 247 - 8 + 3 = 242,
  // y gives 250 and z gives 158.
  const int dx = x1 - x0 + 3, dy = y1 - y0 + 3, dz = z1 - z0 + 3;
  // The origin lies one voxel before the voi, so voxel x = 8, stored at index 1, keeps the
  // coordinate 8.
  auto image = NewImage(dx, dy, dz, x0 - 1, y0 - 1, z0 - 1);
  auto* dst = static_cast<unsigned char*>(image->GetScalarPointer());
  // Only bits 4 to 6 of a byte are compared, so the other bits do not affect the choice. The
  // source index spans the full grid, while the target index is relative to the voi and shifted by
  // one for the border.
  for (int z = z0; z <= z1; ++z)
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        if ((data[x + kClassX * (y + static_cast<size_t>(kClassY) * z)] & 0x70) == 0x10)
          dst[(x - x0 + 1) + dx * ((y - y0 + 1) + static_cast<size_t>(dy) * (z - z0 + 1))] = 0;
  RunBareStages(image, sum, t0);
  return true;
}

// The two pipelines alternate within one benchmark, so that a change in the
// machine's load between them touches both alike.
void BM_BuildMesh128(benchmark::State& state) {
  CParametersMap in;
  // The map is given its own copy of the blob, made once outside the loop, so copying it is not
  // part of any stage.
  in.SetArray("voxels", std::make_unique<CDoubleArray>(Blob128()));
  StageTimes server, direct;
  int i = 0;
  for (auto _ : state) {
    // The pipeline that goes first changes with each iteration, so neither one regularly gains
    // from caches or memory the other has warmed up.
    if (i++ % 2 == 0) {
      ServerFromArray(in, server);
      DirectFromArray(Blob128(), direct);
    } else {
      DirectFromArray(Blob128(), direct);
      ServerFromArray(in, server);
    }
  }
  Report(state, server, direct);
}

void BM_OpenClass256x256x160(benchmark::State& state) {
  const ClassFile& file = SyntheticClassFile();
  CParametersMap in;
  in.SetString("matter_class", "white");
  StageTimes server, direct;
  int i = 0;
  for (auto _ : state) {
    const bool serverFirst = i++ % 2 == 0;
    bool ok = true;
    // The call stands to the left of && so that it runs whatever ok holds, while an earlier
    // failure is still remembered.
    if (serverFirst) ok = ServerFromClassFile(file, in, server) && ok;
    ok = DirectFromClassFile(file, direct) && ok;
    if (!serverFirst) ok = ServerFromClassFile(file, in, server) && ok;
    if (!ok) {
      state.SkipWithError("cannot load the class file");
      // SkipWithError does not leave the loop by itself. The counters set below do no harm after a
      // failure, since RatioReporter passes over runs with an error.
      break;
    }
  }
  Report(state, server, direct);
}

// ---------------------------------------------------------------- curvature

vtkSmartPointer<vtkPolyData> BigSphere() {
  // Built once, and each caller gets a reference to the same mesh, so the curvature benchmarks
  // start from the same points. They call this before their loops, which keeps the building out of
  // the timing.
  static vtkSmartPointer<vtkPolyData> mesh = [] {
    vtkNew<vtkSphereSource> sphere;
    sphere->SetThetaResolution(600);
    // The phi resolution counts the two poles, so there are 500 rings of 600 points and 2 poles:
    // 300,002 vertices.
    sphere->SetPhiResolution(502);
    sphere->SetRadius(50);
    vtkNew<vtkTriangleFilter> tri;
    tri->SetInputConnection(sphere->GetOutputPort());
    tri->Update();
    auto out = vtkSmartPointer<vtkPolyData>::New();
    out->DeepCopy(tri->GetOutput());
    // Ripples, so that the values are not all alike.
    vtkPoints* p = out->GetPoints();
    for (vtkIdType i = 0; i < p->GetNumberOfPoints(); ++i) {
      double x[3];
      p->GetPoint(i, x);
      // The factor lies between 0.98 and 1.02 and scales all three coordinates, so a point moves
      // along its radius, between 49 and 51 from the centre.
      const double s = 1 + 0.02 * std::sin(x[0] * 0.7) * std::cos(x[1] * 0.5);
      p->SetPoint(i, x[0] * s, x[1] * s, x[2] * s);
    }
    return out;
  }();
  return mesh;
}

void BM_Curvature300k_Server(benchmark::State& state) {
  auto mesh = BigSphere();
  for (auto _ : state) {
    auto values = GetOstrelCurvature(mesh);
    // Reading a value from the result keeps the compiler from dropping the computation.
    benchmark::DoNotOptimize(values->fValues[0]);
  }
  state.counters["vertices"] = static_cast<double>(mesh->GetNumberOfPoints());
}

#if __has_include("CMesh.h")
// The whole "curvatures" command on a mesh actor: the copy to VTK, normals,
// curvature, colour modulation and the reply array.
void BM_Curvature300k_Command(benchmark::State& state) {
  // Declared before the mesh, which is given its address, so it is destroyed after the mesh.
  SceneInfo info;
  CMesh mesh(&info, 32);
  CParametersMap loadOut;
  // The mesh is loaded once, ahead of the loop, so only the command is timed.
  mesh.CreateFromVtkPolyData(BigSphere(), loadOut);
  for (auto _ : state) {
    CParametersMap in, out;
    in.SetInt("get_values", 1);
    in.SetString("mod_depth", "0");  // keep the colours the same from one run to the next
    bool handled = false;
    mesh.ProcessCommand("curvatures", &handled, in, out);
    if (!handled) state.SkipWithError("curvatures failed");
  }
  state.counters["vertices"] = mesh.GetVertexCount();
}
#endif

void BM_Curvature300k_Direct(benchmark::State& state) {
  auto mesh = BigSphere();
  for (auto _ : state) {
    // A new filter in each iteration makes Update compute again; a filter kept from the last one
    // would find its input unchanged and do nothing.
    vtkNew<vtkCurvatures> curvatures;
    curvatures->SetCurvatureTypeToMean();
    curvatures->SetInputData(mesh);
    curvatures->Update();
    benchmark::DoNotOptimize(curvatures->GetOutput()->GetNumberOfPoints());
  }
  state.counters["vertices"] = static_cast<double>(mesh->GetNumberOfPoints());
}

// An even number of iterations lets each pipeline go first equally often, here four times each.
BENCHMARK(BM_BuildMesh128)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();
BENCHMARK(BM_OpenClass256x256x160)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();
// The direct benchmark has to be registered before the other two curvature benchmarks, because
// RatioReporter can only compare a result with a direct time it has already seen.
BENCHMARK(BM_Curvature300k_Direct)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_Curvature300k_Server)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
#if __has_include("CMesh.h")
BENCHMARK(BM_Curvature300k_Command)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
#endif

// Prints the stage table of the paired pipelines, and every "_Server"
// result as a ratio to the "_Direct" result of the same name in this run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    std::ostream& os = GetOutputStream();
    char line[200];
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      // Cuts off what the library appends for the settings, such as "/iterations:8/real_time", and
      // leaves the function's name.
      const std::string what = r.benchmark_name().substr(0, r.benchmark_name().find('/'));
      // Only Report sets this counter, so it marks the paired pipelines, which carry both sides in
      // one run and need no partner.
      if (r.counters.count("ratio")) {
        std::snprintf(line, sizeof line, "  %s (%s): server / direct VTK = %.3f\n", what.c_str(),
                      r.run_type == Run::RT_Aggregate ? r.aggregate_name.c_str() : "mean",
                      r.counters.at("ratio").value);
        os << line;
        for (const char* stage : kStages) {
          // The names are put together just as in Report. A counter missing under such a name
          // makes at() throw, so the two places must change together.
          const double a = r.counters.at(std::string("server_") + stage + "_ms").value;
          const double b = r.counters.at(std::string("direct_") + stage + "_ms").value;
          std::snprintf(line, sizeof line, "    %-11s server %8.1f ms  direct %8.1f ms  ratio %.3f\n", stage, a, b,
                        b > 0 ? a / b : 0.0);
          os << line;
        }
        continue;
      }
      if (r.run_type == Run::RT_Aggregate) continue;
      // Everything before the last underscore is the key, so "BM_Curvature300k_Server" and
      // "BM_Curvature300k_Command" are both compared with "BM_Curvature300k_Direct".
      const std::string base = what.substr(0, what.rfind('_'));
      if (what.size() > 7 && what.compare(what.size() - 7, 7, "_Direct") == 0) {
        // The time is in the benchmark's own unit. The line printed below says ms, so the
        // registrations above have to keep kMillisecond.
        m_direct[base] = r.GetAdjustedRealTime();
      } else if (m_direct.count(base)) {
        std::snprintf(line, sizeof line, "  %s: server %.1f ms, direct VTK %.1f ms, ratio %.3f\n", base.c_str(),
                      r.GetAdjustedRealTime(), m_direct[base], r.GetAdjustedRealTime() / m_direct[base]);
        os << line;
      }
    }
  }

 private:
  // Direct times by base name. They are kept between calls because the library reports one
  // benchmark at a time, so a result and its direct partner arrive in separate calls.
  std::map<std::string, double> m_direct;
};

}  // namespace

int main(int argc, char** argv) {
  // Takes the library's own flags out of argv and has to come before the benchmarks run.
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
