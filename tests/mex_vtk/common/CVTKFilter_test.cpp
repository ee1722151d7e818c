/*
 * Tests a set of mesh filter settings and the operations that use them. Settings start from
 * defaults and are changed by exact field name, one at a time or as a list, with the values
 * checked and converted on the way in. The smoothing tests run the same VTK filter directly with
 * the same numbers and want identical points, while normals and cleaning are judged by properties
 * of the result. The operations take the caller's smart pointer and report success as a bool, so
 * tests that still need the input work on a copy.
 */
#include "common/CVTKFilter.h"

#include "MexError.h"

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmoothPolyDataFilter.h>
#include <vtkSphereSource.h>
#include <vtkTriangleFilter.h>
#include <vtkWindowedSincPolyDataFilter.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

using kelvane::mexvtk::CVTKFilter;

namespace {

// A triangulated, irregular sphere cap: boundary edges and uneven points, so
// every smoothing setting changes the result.
vtkSmartPointer<vtkPolyData> Cap() {
  vtkNew<vtkSphereSource> sphere;
  sphere->SetThetaResolution(20);
  sphere->SetPhiResolution(14);
  // Ending at 290 of 360 degrees leaves a wedge open, which gives the mesh the boundary edges that
  // the boundary setting acts on.
  sphere->SetEndTheta(290);
  vtkNew<vtkTriangleFilter> tri;
  tri->SetInputConnection(sphere->GetOutputPort());
  tri->Update();
  auto out = vtkSmartPointer<vtkPolyData>::New();
  out->DeepCopy(tri->GetOutput());
  // The sphere source supplies normals for the smooth sphere; they would no longer fit once the
  // points move below.
  out->GetPointData()->SetNormals(nullptr);
  vtkPoints* p = out->GetPoints();
  for (vtkIdType i = 0; i < p->GetNumberOfPoints(); ++i) {
    double x[3];
    p->GetPoint(i, x);
    // Scales each point along its ray from the origin by a factor between 0.9 and 1.1, the same on
    // every run because it depends only on the index.
    const double s = 1 + 0.1 * std::sin(5.0 * i);
    p->SetPoint(i, x[0] * s, x[1] * s, x[2] * s);
  }
  return out;
}

vtkSmartPointer<vtkPolyData> Copy(vtkPolyData* in) {
  auto out = vtkSmartPointer<vtkPolyData>::New();
  out->DeepCopy(in);
  return out;
}

// Exact equality is meant: the same filter with the same input and settings must give the same
// bits. A failed ASSERT leaves only this helper, so the calling test goes on, already marked as
// failed.
void ExpectSamePoints(vtkPolyData* a, vtkPolyData* b) {
  ASSERT_EQ(a->GetNumberOfPoints(), b->GetNumberOfPoints());
  for (vtkIdType i = 0; i < a->GetNumberOfPoints(); ++i) {
    double p[3], q[3];
    a->GetPoint(i, p);
    b->GetPoint(i, q);
    for (int k = 0; k < 3; ++k) ASSERT_EQ(p[k], q[k]) << "point " << i;
  }
}

TEST(ExtensionFilterSettings, DefaultsOfTheTable) {
  const CVTKFilter f;
  EXPECT_FALSE(f.smoothSincMethod);
  EXPECT_EQ(f.smoothIterations, 20);
  EXPECT_EQ(f.smoothRelaxation, 0.1);
  EXPECT_EQ(f.smoothFeatureAngle, 45);
  EXPECT_EQ(f.smoothEdgeAngle, 15);
  EXPECT_TRUE(f.smoothBoundary);
  EXPECT_FALSE(f.smoothFeatureAngleSmoothing);
  EXPECT_TRUE(f.decimateBoundaryVertexDeletion);
  EXPECT_EQ(f.decimateDegree, 25);
  EXPECT_TRUE(f.decimatePreserveTopology);
  EXPECT_EQ(f.decimateReduction, 0.9);
  EXPECT_FALSE(f.decimatePreserveEdges);
  EXPECT_EQ(f.decimateIterations, 6);
  EXPECT_EQ(f.decimateSubiterations, 2);
  EXPECT_EQ(f.decimateAspectRatio, 25);
  EXPECT_EQ(f.decimateInitialError, 0);
  EXPECT_EQ(f.decimateErrorIncrement, 0.005);
  EXPECT_EQ(f.decimateMaximumError, 0.1);
}

TEST(ExtensionFilterSettings, EveryFieldNameReachesItsSetting) {
  CVTKFilter f;
  // Each known field gets a value other than its default, so a name that reached no setting would
  // show up below. The unknown name at the end must be passed over without an exception.
  const std::vector<std::pair<std::string, double>> fields = {
      {"smooth_sinc_method", 1},          {"smooth_iterations", 7},
      {"smooth_relaxation", 0.3},         {"smooth_feature_angle", 50},
      {"smooth_edge_angle", 20},          {"smooth_boundary", 0},
      {"smooth_feature_angle_smoothing", 1}, {"decimate_boudary_vertex_deletion", 0},
      {"decimate_degree", 30},            {"decimate_preserve_topology", 0},
      {"decimate_reduction", 0.5},        {"decimate_preserve_edges", 1},
      {"decimate_iterations", 3},         {"decimate_subiterations", 4},
      {"decimate_aspect_ratio", 12},      {"decimate_initial_error", 0.01},
      {"decimate_error_increment", 0.02}, {"decimate_maximum_error", 0.3},
      {"no_such_setting", 5},
  };
  f.UpdateParameters(fields);
  EXPECT_TRUE(f.smoothSincMethod);
  EXPECT_EQ(f.smoothIterations, 7);
  EXPECT_EQ(f.smoothRelaxation, 0.3);
  EXPECT_EQ(f.smoothFeatureAngle, 50);
  EXPECT_EQ(f.smoothEdgeAngle, 20);
  EXPECT_FALSE(f.smoothBoundary);
  EXPECT_TRUE(f.smoothFeatureAngleSmoothing);
  EXPECT_FALSE(f.decimateBoundaryVertexDeletion);
  EXPECT_EQ(f.decimateDegree, 30);
  EXPECT_FALSE(f.decimatePreserveTopology);
  EXPECT_EQ(f.decimateReduction, 0.5);
  EXPECT_TRUE(f.decimatePreserveEdges);
  EXPECT_EQ(f.decimateIterations, 3);
  EXPECT_EQ(f.decimateSubiterations, 4);
  EXPECT_EQ(f.decimateAspectRatio, 12);
  EXPECT_EQ(f.decimateInitialError, 0.01);
  EXPECT_EQ(f.decimateErrorIncrement, 0.02);
  EXPECT_EQ(f.decimateMaximumError, 0.3);
}

TEST(ExtensionFilterSettings, NamesMatchExactlyAndValuesConvertLikeACast) {
  CVTKFilter f;
  // Letter case, the corrected spelling and a prefix are other names.
  for (const char* other : {"Smooth_Iterations", "SMOOTH_ITERATIONS", "decimate_boundary_vertex_deletion",
                            "smooth_iteration", "smooth_iterations "}) {
    EXPECT_FALSE(CVTKFilter::IsSettingName(other)) << other;
    // A wrongly accepted name would store 0, which the two checks after the loop would see as 0
    // iterations or a false flag.
    EXPECT_FALSE(f.SetSetting(other, 0)) << other;
  }
  EXPECT_EQ(f.smoothIterations, 20);
  EXPECT_TRUE(f.decimateBoundaryVertexDeletion);

  EXPECT_TRUE(f.SetSetting("smooth_iterations", 5.9));
  EXPECT_EQ(f.smoothIterations, 5);
  // Truncation goes toward zero, so -2.7 becomes -2 where rounding down would give -3. Negative
  // counts are stored as they are.
  EXPECT_TRUE(f.SetSetting("smooth_iterations", -2.7));
  EXPECT_EQ(f.smoothIterations, -2);
  EXPECT_TRUE(f.SetSetting("smooth_boundary", 0.0));
  EXPECT_FALSE(f.smoothBoundary);
  EXPECT_TRUE(f.SetSetting("smooth_boundary", 0.5));  // != 0, not truncated
  EXPECT_TRUE(f.smoothBoundary);
  EXPECT_TRUE(f.SetSetting("smooth_sinc_method", -1));
  EXPECT_TRUE(f.smoothSincMethod);
}

TEST(ExtensionFilterSettings, NonFiniteAndOutOfRangeValuesAreRefused) {
  const struct {
    const char* name;
    double value;
    const char* text;
  } cases[] = {
      {"smooth_relaxation", std::numeric_limits<double>::quiet_NaN(),
       "The field smooth_relaxation must be a finite number"},
      {"smooth_boundary", std::numeric_limits<double>::infinity(), "The field smooth_boundary must be a finite number"},
      {"smooth_iterations", -std::numeric_limits<double>::infinity(),
       "The field smooth_iterations must be a finite number"},
      {"smooth_iterations", 3e9, "The field smooth_iterations is out of range"},
      {"decimate_degree", -3e9, "The field decimate_degree is out of range"},
  };
  // A fresh filter per case keeps the cases apart. Infinity must get the finite-number text, not
  // the range text, and 3e9 lies beyond a 32-bit int's 2147483647.
  for (const auto& c : cases) {
    CVTKFilter f;
    try {
      f.SetSetting(c.name, c.value);
      ADD_FAILURE() << c.name << " accepted " << c.value;
    } catch (const kelvane::mex::Error& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
    // For the iteration cases this shows that a refused value leaves the old one in place.
    EXPECT_EQ(f.smoothIterations, 20);
  }
}

TEST(ExtensionFilterSmooth, LaplacianMatchesADirectVtkRun) {
  const auto input = Cap();
  CVTKFilter f;
  // All six settings differ from their defaults, so one that was not handed on to VTK would not
  // match the direct run.
  f.smoothIterations = 7;
  f.smoothRelaxation = 0.2;
  f.smoothFeatureAngle = 30;
  f.smoothEdgeAngle = 10;
  f.smoothBoundary = false;
  f.smoothFeatureAngleSmoothing = true;
  auto ours = Copy(input);
  vtkPolyData* before = ours.Get();
  ASSERT_TRUE(f.Smooth(ours));
  // Smooth puts a new mesh into the caller's pointer instead of editing the old one. The raw
  // pointer serves only for comparing addresses and must not be dereferenced here.
  EXPECT_NE(ours.Get(), before);

  vtkNew<vtkSmoothPolyDataFilter> direct;
  direct->SetInputData(input);
  direct->SetNumberOfIterations(7);
  direct->SetRelaxationFactor(0.2);
  direct->SetFeatureAngle(30);
  direct->SetEdgeAngle(10);
  direct->SetBoundarySmoothing(false);
  direct->SetFeatureEdgeSmoothing(true);
  direct->Update();
  ExpectSamePoints(ours, direct->GetOutput());
}

TEST(ExtensionFilterSmooth, SincUsesTheRelaxationAsItsPassBand) {
  const auto input = Cap();
  CVTKFilter f;
  f.smoothSincMethod = true;  // relaxation stays at the table's 0.1
  auto ours = Copy(input);
  ASSERT_TRUE(f.Smooth(ours));

  vtkNew<vtkWindowedSincPolyDataFilter> direct;
  direct->SetInputData(input);
  direct->SetNumberOfIterations(20);
  // The one relaxation field has two meanings: relaxation factor for the Laplacian filter, pass
  // band for this one.
  direct->SetPassBand(0.1);
  direct->SetFeatureAngle(45);
  direct->SetEdgeAngle(15);
  direct->SetBoundarySmoothing(true);
  direct->SetFeatureEdgeSmoothing(false);
  direct->Update();
  ExpectSamePoints(ours, direct->GetOutput());

  // Another pass band gives another surface: the setting is used.
  f.smoothRelaxation = 0.5;
  auto other = Copy(input);
  ASSERT_TRUE(f.Smooth(other));
  // Holds the largest movement of a point, as the sum of its absolute coordinate differences.
  // Comparing by index works because smoothing moves points without adding or reordering them.
  double moved = 0;
  for (vtkIdType i = 0; i < other->GetNumberOfPoints(); ++i) {
    double p[3], q[3];
    other->GetPoint(i, p);
    ours->GetPoint(i, q);
    moved = std::max(moved, std::fabs(p[0] - q[0]) + std::fabs(p[1] - q[1]) + std::fabs(p[2] - q[2]));
  }
  EXPECT_GT(moved, 1e-3);
}

TEST(ExtensionFilterNormals, UnitPointNormalsOnTheSamePoints) {
  const auto input = Cap();
  auto mesh = Copy(input);
  ASSERT_TRUE(CVTKFilter().BuildNormals(mesh));
  // Splitting sharp edges would duplicate points, so the same count and order show that none were
  // split.
  ExpectSamePoints(mesh, input);
  vtkDataArray* normals = mesh->GetPointData()->GetNormals();
  ASSERT_NE(normals, nullptr);
  ASSERT_EQ(normals->GetNumberOfTuples(), input->GetNumberOfPoints());
  for (vtkIdType i = 0; i < normals->GetNumberOfTuples(); ++i) {
    double n[3];
    normals->GetTuple(i, n);
    EXPECT_NEAR(std::hypot(n[0], n[1], n[2]), 1.0, 1e-6);
  }
}

TEST(ExtensionFilterClean, MergesCoincidentPointsAndKeepsThePolygons) {
  // Two triangles of a square, each with its own copy of the shared edge.
  vtkNew<vtkPoints> points;
  // Points 3 and 4 repeat points 0 and 2, so merging must take the six down to four.
  for (const auto& p : {std::array<double, 3>{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}})
    points->InsertNextPoint(p.data());
  vtkNew<vtkCellArray> cells;
  const vtkIdType a[3] = {0, 1, 2}, b[3] = {3, 4, 5};
  cells->InsertNextCell(3, a);
  cells->InsertNextCell(3, b);
  auto mesh = vtkSmartPointer<vtkPolyData>::New();
  mesh->SetPoints(points);
  mesh->SetPolys(cells);
  ASSERT_TRUE(CVTKFilter().CleanPolyData(mesh));
  EXPECT_EQ(mesh->GetNumberOfPoints(), 4);
  EXPECT_EQ(mesh->GetNumberOfPolys(), 2);
  // A triangle whose corners merged could collapse to a line; here the coincident points belong to
  // different triangles, so neither does.
  EXPECT_EQ(mesh->GetNumberOfLines(), 0);
}

TEST(ExtensionFilter, NoMeshIsRefusedAndLeftAlone) {
  vtkSmartPointer<vtkPolyData> none;
  const CVTKFilter f;
  // A null pointer is answered with false, not an exception, and no empty mesh is put in its
  // place.
  EXPECT_FALSE(f.Smooth(none));
  EXPECT_FALSE(f.BuildNormals(none));
  EXPECT_FALSE(f.CleanPolyData(none));
  EXPECT_EQ(none.Get(), nullptr);
}

}  // namespace
