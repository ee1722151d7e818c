/*
 * Checks the smoothing, decimation and normal filters by running the matching VTK filter directly
 * on the same input and demanding identical points and triangles. An irregular open sphere cap
 * goes once through RunOurs, which passes settings as text, and once through RunDirect, which sets
 * typed values, so a misread key or a changed default shows as a difference in geometry. The
 * pipeline tests start from a voxel ball instead and compare the whole chain of steps. The filters
 * take the mesh pointer by reference and may put a new object behind it, so the tests hold a raw
 * pointer during the call and settle ownership afterwards.
 */
#include "BuildMesh.h"
#include "CGrayVolume.h"
#include "CVTKFilter.h"
#include "MeshTestData.h"

#include <gtest/gtest.h>

#include <vtkDataArray.h>
#include <vtkDecimatePro.h>
#include <vtkPointData.h>
#include <vtkPolyDataNormals.h>
#include <vtkSmoothPolyDataFilter.h>
#include <vtkSphereSource.h>
#include <vtkTriangleFilter.h>
#include <vtkWindowedSincPolyDataFilter.h>

#include <cmath>
#include <functional>
#include <map>

using namespace meshtest;

namespace {

using Settings = std::map<std::string, std::string>;

// Numbers go in as text too, so the cases also cover the conversion, including text such as "nan"
// and "inf".
void Fill(CParametersMap& m, const Settings& s) {
  for (const auto& [k, v] : s) m.SetString(k, v);
}

// An open, triangulated, slightly irregular sphere cap: it has boundary edges
// and sharp-ish features, so every setting can change the result.
vtkSmartPointer<vtkPolyData> Cap() {
  vtkNew<vtkSphereSource> sphere;
  sphere->SetThetaResolution(24);
  sphere->SetPhiResolution(18);
  // Stopping at 300 of 360 degrees leaves a 60-degree wedge open, which gives the mesh the
  // boundary edges that the boundary settings act on.
  sphere->SetEndTheta(300);
  sphere->SetRadius(5);
  // vtkDecimatePro works on triangles only, so the cap must hold nothing else.
  vtkNew<vtkTriangleFilter> tri;
  tri->SetInputConnection(sphere->GetOutputPort());
  tri->Update();
  auto out = vtkSmartPointer<vtkPolyData>::New();
  out->DeepCopy(tri->GetOutput());
  // Disturb the points so that smoothing has work to do everywhere.
  vtkPoints* p = out->GetPoints();
  for (vtkIdType i = 0; i < p->GetNumberOfPoints(); ++i) {
    double x[3];
    p->GetPoint(i, x);
    // The factor lies between 0.92 and 1.08 and depends on the index alone, so each run gets the
    // same mesh: point 0 keeps its place and point 1 is scaled by about 1.053. Scaling about the
    // origin, the sphere's centre, moves points along their radius, from 5 to between 4.6 and 5.4.
    const double s = 1 + 0.08 * std::sin(7.0 * i);
    p->SetPoint(i, x[0] * s, x[1] * s, x[2] * s);
  }
  // The filters read the point normals of the input, so drop the source's.
  out->GetPointData()->SetNormals(nullptr);
  return out;
}

// Runs one of our filters on a deep copy of `input`.
vtkSmartPointer<vtkPolyData> RunOurs(bool (*filter)(vtkPolyData*&, CParametersMap&), vtkPolyData* input,
                                     const Settings& settings) {
  // The filter may swap the object behind the pointer, so this starts as a raw owned pointer, and
  // whatever it points to after the call is adopted. The caller's mesh stays untouched and can
  // serve several cases.
  vtkPolyData* data = vtkPolyData::New();
  data->DeepCopy(input);
  CParametersMap in;
  Fill(in, settings);
  // ASSERT_TRUE cannot be used here, since it returns without a value and this function has to
  // return one.
  EXPECT_TRUE(filter(data, in));
  return Adopt(data);
}

// Callers must name the filter type, because it cannot be deduced from a lambda passed as a
// std::function. The output is copied, so the result does not depend on the filter, which is
// destroyed on return.
template <typename Filter>
vtkSmartPointer<vtkPolyData> RunDirect(vtkPolyData* input, const std::function<void(Filter*)>& configure) {
  vtkNew<Filter> f;
  configure(f);
  f->SetInputData(input);
  f->Update();
  auto out = vtkSmartPointer<vtkPolyData>::New();
  out->DeepCopy(f->GetOutput());
  return out;
}

// Coordinates are compared without a tolerance, as both meshes should come from the same VTK code
// with the same settings. The counts come first because the loop reads `b` with the indices of
// `a`. A failed ASSERT leaves only this function; the calling test goes on.
void ExpectSameGeometry(vtkPolyData* a, vtkPolyData* b, const std::string& what) {
  ASSERT_EQ(a->GetNumberOfPoints(), b->GetNumberOfPoints()) << what;
  ASSERT_EQ(a->GetNumberOfPolys(), b->GetNumberOfPolys()) << what;
  for (vtkIdType i = 0; i < a->GetNumberOfPoints(); ++i) ASSERT_EQ(Point(a, i), Point(b, i)) << what << " point " << i;
  EXPECT_EQ(Triangles(a), Triangles(b)) << what;
}

// Returns the largest distance between points of equal index, so `b` needs at least as many points
// as `a`. Identical meshes give exactly 0, as does an empty `a`.
double MaxDisplacement(vtkPolyData* a, vtkPolyData* b) {
  double m = 0;
  for (vtkIdType i = 0; i < a->GetNumberOfPoints(); ++i) {
    const auto p = Point(a, i), q = Point(b, i);
    m = std::max(m, std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
  }
  return m;
}

// ---------------------------------------------------------------- smoothing

struct Laplacian {
  // The initial values are the defaults the filter is expected to use. Their order matters, since
  // the cases fill members from the front: {5, 0.3} changes iterations and relaxation, and {3}
  // changes iterations alone.
  int iterations = 20;
  double relaxation = 0.1, feature = 45, edge = 15;
  bool boundary = true, featureSmoothing = false;
};
// The pass band takes the place of the relaxation factor and is fed by the same key,
// smooth_relaxation, but its default is 0.05 instead of 0.1.
struct Sinc {
  int iterations = 20;
  double passBand = 0.05, feature = 45, edge = 15;
  bool boundary = true, featureSmoothing = false;
};

// Each case pairs text settings with the typed values they should lead to. A relaxation of "nan"
// is expected to fall back to the default instead of failing the call.
TEST(CVTKFilterSmooth, KeysSetTheLaplacianFilter) {
  const struct {
    const char* what;
    Settings settings;
    Laplacian expect;
  } cases[] = {
      {"defaults", {}, {}},
      {"iterations and relaxation", {{"smooth_iterations", "5"}, {"smooth_relaxation", "0.3"}}, {5, 0.3}},
      {"boundary off", {{"smooth_boundary", "0"}}, {20, 0.1, 45, 15, false}},
      {"feature edges", {{"smooth_feature_angle_smoothing", "1"}, {"smooth_feature_angle", "20"}, {"smooth_edge_angle", "5"}},
       {20, 0.1, 20, 5, true, true}},
      {"explicit laplacian", {{"smooth_sinc_method", "0"}, {"smooth_iterations", "3"}}, {3}},
      {"non-finite relaxation", {{"smooth_relaxation", "nan"}}, {}},
  };
  auto input = Cap();
  auto defaults = RunOurs(&CVTKFilter::Smooth, input, {});
  for (const auto& c : cases) {
    auto ours = RunOurs(&CVTKFilter::Smooth, input, c.settings);
    auto direct = RunDirect<vtkSmoothPolyDataFilter>(input, [&](vtkSmoothPolyDataFilter* f) {
      f->SetNumberOfIterations(c.expect.iterations);
      f->SetRelaxationFactor(c.expect.relaxation);
      f->SetFeatureAngle(c.expect.feature);
      f->SetEdgeAngle(c.expect.edge);
      f->SetBoundarySmoothing(c.expect.boundary);
      f->SetFeatureEdgeSmoothing(c.expect.featureSmoothing);
    });
    ExpectSameGeometry(ours, direct, c.what);
    // Guards against a comparison that passes because neither filter moved anything: at least one
    // point has to travel more than 0.001.
    EXPECT_GT(MaxDisplacement(ours, input), 1e-3) << c.what;
    // Every setting that differs from the defaults shows in the result.
    const Laplacian d;
    // Judged by the expected values, not by whether settings were given, so the "nan" case counts
    // as default although it sets a key.
    const bool isDefault = c.expect.iterations == d.iterations && c.expect.relaxation == d.relaxation &&
                           c.expect.feature == d.feature && c.expect.edge == d.edge &&
                           c.expect.boundary == d.boundary && c.expect.featureSmoothing == d.featureSmoothing;
    // Works both ways: default values must reproduce the default mesh exactly, and any other
    // values must move at least one point.
    EXPECT_EQ(MaxDisplacement(ours, defaults) == 0, isDefault) << c.what;
  }
}

// Here the result must match the windowed sinc filter. The value 7 shows that the method key is a
// switch in which any nonzero number counts, not just 1.
TEST(CVTKFilterSmooth, SincMethodSelectsTheWindowedSincFilter) {
  const struct {
    const char* what;
    Settings settings;
    Sinc expect;
  } cases[] = {
      {"defaults", {{"smooth_sinc_method", "1"}}, {}},
      {"any nonzero", {{"smooth_sinc_method", "7"}, {"smooth_iterations", "8"}}, {8}},
      {"pass band", {{"smooth_sinc_method", "1"}, {"smooth_relaxation", "0.2"}, {"smooth_boundary", "0"}},
       {20, 0.2, 45, 15, false}},
      {"features", {{"smooth_sinc_method", "1"}, {"smooth_feature_angle_smoothing", "1"}, {"smooth_feature_angle", "30"},
                    {"smooth_edge_angle", "10"}},
       {20, 0.05, 30, 10, true, true}},
  };
  auto input = Cap();
  for (const auto& c : cases) {
    auto ours = RunOurs(&CVTKFilter::Smooth, input, c.settings);
    auto direct = RunDirect<vtkWindowedSincPolyDataFilter>(input, [&](vtkWindowedSincPolyDataFilter* f) {
      f->SetNumberOfIterations(c.expect.iterations);
      f->SetPassBand(c.expect.passBand);
      f->SetFeatureAngle(c.expect.feature);
      f->SetEdgeAngle(c.expect.edge);
      f->SetBoundarySmoothing(c.expect.boundary);
      f->SetFeatureEdgeSmoothing(c.expect.featureSmoothing);
    });
    ExpectSameGeometry(ours, direct, c.what);
  }
}

TEST(CVTKFilterSmooth, ReplacesAndReleasesTheInput) {
  auto input = Cap();
  vtkPolyData* data = vtkPolyData::New();
  data->DeepCopy(input);
  vtkSmartPointer<vtkPolyData> old = data;  // watch the old object
  // One reference comes from New and the other from the watching smart pointer.
  ASSERT_EQ(old->GetReferenceCount(), 2);
  CParametersMap in;
  ASSERT_TRUE(CVTKFilter::Smooth(data, in));
  // The watch keeps the old object alive, so its address cannot be reused and differing pointers
  // really mean a new object.
  EXPECT_NE(data, old.GetPointer());
  EXPECT_EQ(old->GetReferenceCount(), 1);  // only our watch is left
  EXPECT_EQ(data->GetReferenceCount(), 1);
  data->Delete();
}

// A run whose stop callback says so ends early and fails, leaving the data as
// it was; asked, never stopping, the callback changes nothing.
TEST(CVTKFilterSmooth, AStoppedRunFailsAndKeepsTheData) {
  for (const bool sinc : {false, true}) {
    SCOPED_TRACE(sinc ? "windowed sinc" : "Laplacian");
    auto input = Cap();
    vtkPolyData* data = vtkPolyData::New();
    data->DeepCopy(input);
    vtkPolyData* const before = data;
    CVTKFilter::SmoothSettings settings;
    settings.sinc = sinc;
    // Far more iterations than a normal run, so that work is still left when the callback is asked
    // a second time.
    settings.iterations = 100000;
    int asked = 0;
    // Lets the first question pass and stops at the second. The count of exactly 2 below shows
    // that the filter does not ask again once told to stop.
    settings.stopRequested = [&asked] { return ++asked >= 2; };
    EXPECT_FALSE(CVTKFilter::Smooth(data, settings));
    EXPECT_EQ(data, before);
    EXPECT_EQ(asked, 2);
    ExpectSameGeometry(data, input, "stopped");

    // The same mesh is used again, which is valid only because the stopped run left it equal to
    // the input.
    settings.iterations = 20;
    asked = 0;
    // The count rises from 0, so this is never true: it records that the filter asks but lets the
    // run finish.
    settings.stopRequested = [&asked] { return ++asked < 0; };
    ASSERT_TRUE(CVTKFilter::Smooth(data, settings));
    EXPECT_GT(asked, 0);
    CVTKFilter::SmoothSettings plain = settings;
    plain.stopRequested = nullptr;
    vtkPolyData* other = vtkPolyData::New();
    other->DeepCopy(input);
    ASSERT_TRUE(CVTKFilter::Smooth(other, plain));
    ExpectSameGeometry(data, other, "asked, not stopped");
    data->Delete();
    other->Delete();
  }
}

TEST(CVTKFilter, NullDataIsRefused) {
  CParametersMap in;
  vtkPolyData* data = nullptr;
  EXPECT_FALSE(CVTKFilter::Smooth(data, in));
  EXPECT_FALSE(CVTKFilter::DecimatePolyData(data, in));
  EXPECT_FALSE(CVTKFilter::BuildNormals(data, in));
  EXPECT_EQ(data, nullptr);
}

// ---------------------------------------------------------------- decimation

struct Decimation {
  // As with the smoothing defaults, the order serves the cases: {false} changes boundary deletion
  // alone, and {true, 30, false, 0.5} replaces all four.
  bool boundaryDeletion = true;
  int degree = 25;
  bool preserveTopology = true;
  double reduction = 0.9;
};

// A key the filter does not know is ignored, not refused: the call still succeeds and gives the
// default mesh. An infinite reduction likewise falls back to 0.9.
TEST(CVTKFilterDecimate, KeysSetDecimatePro) {
  const struct {
    const char* what;
    Settings settings;
    Decimation expect;
  } cases[] = {
      {"defaults", {}, {}},
      {"boundary deletion off, key as spelt", {{"decimate_boudary_vertex_deletion", "0"}}, {false}},
      {"correctly spelt key is not one", {{"decimate_boundary_vertex_deletion", "0"}}, {}},
      {"reduction, topology, degree",
       {{"decimate_reduction", "0.5"}, {"decimate_preserve_topology", "0"}, {"decimate_degree", "30"}},
       {true, 30, false, 0.5}},
      {"non-finite reduction", {{"decimate_reduction", "inf"}}, {}},
  };
  auto input = Cap();
  auto defaults = RunOurs(&CVTKFilter::DecimatePolyData, input, {});
  for (const auto& c : cases) {
    auto ours = RunOurs(&CVTKFilter::DecimatePolyData, input, c.settings);
    auto direct = RunDirect<vtkDecimatePro>(input, [&](vtkDecimatePro* f) {
      f->SetBoundaryVertexDeletion(c.expect.boundaryDeletion);
      f->SetDegree(c.expect.degree);
      f->SetPreserveTopology(c.expect.preserveTopology);
      f->SetTargetReduction(c.expect.reduction);
      // No case changes this through a key, yet it has to be on here for the direct result to
      // match.
      f->AccumulateErrorOn();
    });
    ExpectSameGeometry(ours, direct, c.what);
    const Decimation d;
    const bool isDefault = c.expect.boundaryDeletion == d.boundaryDeletion && c.expect.degree == d.degree &&
                           c.expect.preserveTopology == d.preserveTopology && c.expect.reduction == d.reduction;
    // Decimation can change the number of points, so counts and triangles are compared first; &&
    // then keeps MaxDisplacement from reading past the end of the shorter mesh.
    const bool sameAsDefault = ours->GetNumberOfPoints() == defaults->GetNumberOfPoints() &&
                               Triangles(ours) == Triangles(defaults) &&
                               (ours->GetNumberOfPoints() == 0 || MaxDisplacement(ours, defaults) == 0);
    EXPECT_EQ(sameAsDefault, isDefault) << c.what;
  }
  // Topology kept, the open cap loses only part of its triangles; let go, it
  // comes close to the nine in ten asked for.
  auto kept = RunOurs(&CVTKFilter::DecimatePolyData, input, {});
  EXPECT_LT(kept->GetNumberOfPolys(), input->GetNumberOfPolys());
  EXPECT_GT(kept->GetNumberOfPolys(), 0);
  auto free = RunOurs(&CVTKFilter::DecimatePolyData, input, {{"decimate_preserve_topology", "0"}});
  // A reduction of 0.9 would leave a tenth, so this bound allows twice that: of 800 triangles,
  // fewer than 160 may remain.
  EXPECT_LT(free->GetNumberOfPolys(), input->GetNumberOfPolys() * 0.2);
}

// ---------------------------------------------------------------- normals

TEST(CVTKFilterNormals, PointNormalsWithoutSplittingOrReordering) {
  auto input = Cap();
  CParametersMap in;
  in.SetString("smooth_iterations", "0");  // not read
  auto ours = RunOurs(&CVTKFilter::BuildNormals, input, {});
  // Splitting at sharp edges would duplicate points and raise this count; the loop below then
  // shows that the order is unchanged as well.
  ASSERT_EQ(ours->GetNumberOfPoints(), input->GetNumberOfPoints());
  for (vtkIdType i = 0; i < input->GetNumberOfPoints(); ++i) ASSERT_EQ(Point(ours, i), Point(input, i));
  // Cap drops the source's normals, so those found here were made by the filter.
  vtkDataArray* normals = ours->GetPointData()->GetNormals();
  ASSERT_NE(normals, nullptr);
  ASSERT_EQ(normals->GetNumberOfComponents(), 3);
  ASSERT_EQ(normals->GetNumberOfTuples(), input->GetNumberOfPoints());
  for (vtkIdType i = 0; i < normals->GetNumberOfTuples(); ++i) {
    double n[3];
    normals->GetTuple(i, n);
    EXPECT_NEAR(std::hypot(n[0], n[1], n[2]), 1.0, 1e-6);
  }
}

// ---------------------------------------------------------------- the surface pipeline

vtkSmartPointer<vtkPolyData> BallSurface(CGrayVolume& v, int n) {
  CParametersMap in, out;
  // The ball stays clear of the volume's edge. For n = 10 the centre is 4.5 and the radius 4, so
  // it covers indices 1 to 8 and leaves the outermost layer empty.
  const double c = (n - 1) / 2.0, r = n / 2.5;
  in.SetArray("voxels", Voxels(n, n, n, [&](int i, int j, int k) {
                return (i - c) * (i - c) + (j - c) * (j - c) + (k - c) * (k - c) <= r * r;
              }));
  // The volume has to be filled before BuildMesh can take a surface from it.
  EXPECT_TRUE(v.CreateFromArray(in, out));
  return Adopt(v.BuildMesh());
}

TEST(SurfacePipeline, AllStepsOffKeepsRawSurfaceAndAddsNormals) {
  CGrayVolume v;
  auto raw = BallSurface(v, 10);
  vtkPolyData* data = vtkPolyData::New();
  data->DeepCopy(raw);
  CParametersMap in;
  // The steps run unless switched off, as the test with empty settings shows, so all three keys
  // must be given.
  Fill(in, {{"do_smooth_pre", "0"}, {"do_decimate", "0"}, {"do_smooth", "0"}});
  kelvane::RunSurfacePipeline(data, in);
  auto out = Adopt(data);
  ExpectSameGeometry(out, raw, "raw");
  ASSERT_NE(out->GetPointData()->GetNormals(), nullptr);
  // Normals point out of the ball, as the reversed winding faces.
  double centre[3] = {0, 0, 0};
  for (vtkIdType i = 0; i < out->GetNumberOfPoints(); ++i)
    for (int a = 0; a < 3; ++a) centre[a] += Point(out, i)[a] / out->GetNumberOfPoints();
  for (vtkIdType i = 0; i < out->GetNumberOfPoints(); ++i) {
    double n[3];
    out->GetPointData()->GetNormals()->GetTuple(i, n);
    const auto p = Point(out, i);
    // A positive dot product means the normal leans away from the centre. With the centre at 4.5
    // and a point at 8.5 along x, the normal (1, 0, 0) gives 4 and its reverse gives -4.
    EXPECT_GT(n[0] * (p[0] - centre[0]) + n[1] * (p[1] - centre[1]) + n[2] * (p[2] - centre[2]), 0) << i;
  }
}

TEST(SurfacePipeline, DefaultsSmoothAndDecimate) {
  CGrayVolume v;
  auto raw = BallSurface(v, 20);
  vtkPolyData* data = vtkPolyData::New();
  data->DeepCopy(raw);
  CParametersMap in;
  kelvane::RunSurfacePipeline(data, in);
  auto out = Adopt(data);
  EXPECT_LT(out->GetNumberOfPolys(), raw->GetNumberOfPolys() * 0.2);
  // The lower bound catches a mesh that decimation has collapsed to almost nothing, which the
  // upper bound alone would accept.
  EXPECT_GT(out->GetNumberOfPolys(), 20);
  ASSERT_NE(out->GetPointData()->GetNormals(), nullptr);
  EXPECT_EQ(out->GetPointData()->GetNormals()->GetNumberOfTuples(), out->GetNumberOfPoints());
  // The same chain by hand gives the same surface.
  auto direct = RunDirect<vtkSmoothPolyDataFilter>(raw, [](vtkSmoothPolyDataFilter* f) {
    f->SetNumberOfIterations(20);
    f->SetRelaxationFactor(0.1);
    f->SetFeatureAngle(45);
    f->SetEdgeAngle(15);
    f->SetBoundarySmoothing(1);
    f->SetFeatureEdgeSmoothing(0);
  });
  // Each step takes the previous step's output, so the order is part of what is checked. Degree
  // and boundary deletion keep VTK's own defaults, 25 and on.
  direct = RunDirect<vtkDecimatePro>(direct, [](vtkDecimatePro* f) {
    f->SetTargetReduction(0.9);
    f->PreserveTopologyOn();
    f->AccumulateErrorOn();
  });
  // The second smoothing runs on the decimated mesh. Angles and edge switches are left at VTK's
  // defaults, which equal the values set for the first pass; the relaxation factor must be set
  // because VTK's default is smaller.
  direct = RunDirect<vtkSmoothPolyDataFilter>(direct, [](vtkSmoothPolyDataFilter* f) {
    f->SetNumberOfIterations(20);
    f->SetRelaxationFactor(0.1);
  });
  // Normals come last, since they belong to the final points, and without splitting they add no
  // points to the mesh.
  direct = RunDirect<vtkPolyDataNormals>(direct, [](vtkPolyDataNormals* f) { f->SplittingOff(); });
  ExpectSameGeometry(out, direct, "chain");
}

}  // namespace
