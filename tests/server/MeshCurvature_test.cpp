/*
 * Checks triangle normals, the signed curvature computed per mesh point, and the darkening of
 * colours by that curvature. Meshes come either from a ready-made shape copied into VTK poly data
 * or from a small voxel volume turned into a surface, and GetOstrelCurvature answers with one
 * value per point, in point order. Expected values have three sources: a closed formula for the
 * octahedron, plain geometry for flat, raised and isolated points, and a slower second computation
 * that must agree to the last bit. Each test builds its own data, so they can run in any order.
 */
#include "CDoubleArray.h"
#include "CGrayVolume.h"
#include "MeshCurvature.h"
#include "MeshShapes.h"
#include "MeshTestData.h"

#include <gtest/gtest.h>

#include <vtkIdList.h>

#include <cmath>
#include <limits>

using namespace meshtest;

namespace {

// Points and triangles are appended in the order of the shape, so index i in the shape is point i
// in the poly data and in the curvature array; the tests rely on this when they look up vertex 12
// or 25. Points are stored as double because vtkPoints defaults to float, which would round the
// coordinates.
vtkSmartPointer<vtkPolyData> FromShape(const kelvane::ShapeMesh& shape) {
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToDouble();
  for (const auto& v : shape.vertices) points->InsertNextPoint(v.position);
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  for (const auto& t : shape.triangles) polys->InsertNextCell({t[0], t[1], t[2]});
  auto data = vtkSmartPointer<vtkPolyData>::New();
  data->SetPoints(points);
  data->SetPolys(polys);
  return data;
}

// A single filled voxel with spacing scale meshes into six points at distance 0.5 * scale from the
// centre. The check inside is an EXPECT, since an ASSERT returns without a value and so can't be
// used in a function that returns one.
vtkSmartPointer<vtkPolyData> Octahedron(double scale) {
  CParametersMap in, out;
  in.SetArray("voxels", Voxels(1, 1, 1, [](int, int, int) { return true; }));
  in.SetArray("scale", Values(3, 0, {scale, scale, scale}));
  CGrayVolume v;
  EXPECT_TRUE(v.CreateFromArray(in, out));
  return Adopt(v.BuildMesh());
}

// ---------------------------------------------------------------- triangle normal

TEST(CalculateNormal, UnitNormalAndArea) {
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  double n[3], area = -1;
  // area starts at -1, a value no triangle can have, so the check also proves that the function
  // wrote it.
  CalculateNormal(o, x, y, n, &area);
  EXPECT_EQ(area, 0.5);
  EXPECT_EQ(n[0], 0);
  EXPECT_EQ(n[1], 0);
  EXPECT_EQ(n[2], 1);
  CalculateNormal(o, y, x, n, nullptr);  // reversed order, no area wanted
  EXPECT_EQ(n[2], -1);
}

TEST(CalculateNormal, DegenerateTriangleKeepsZeroNormal) {
  // b = 2a and c = 3a lie on one line through a, so the edges (1, 2, 3) and (2, 4, 6) have a zero
  // cross product. Dividing by that length would give NaN; the nines in n show that zeros are
  // really written.
  const double a[3] = {1, 2, 3}, b[3] = {2, 4, 6}, c[3] = {3, 6, 9};
  double n[3] = {9, 9, 9}, area = -1;
  CalculateNormal(a, b, c, n, &area);
  EXPECT_EQ(area, 0);
  EXPECT_EQ(n[0], 0);
  EXPECT_EQ(n[1], 0);
  EXPECT_EQ(n[2], 0);
}

TEST(CalculateNormal, LengthPrecision) {
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 1};  // |cross| = sqrt(2)
  double n[3], single = 0, dbl = 0;
  CalculateNormal(a, b, c, n, &single);
  CalculateNormal(a, b, c, n, &dbl, LengthPrecision::Double);
  // The default takes the root in float and halves it as a double, so the two areas differ from
  // about the eighth digit on. Exact comparison is intended: a tolerance would hide which
  // precision was used.
  EXPECT_EQ(single, static_cast<double>(std::sqrt(2.0f)) / 2);
  EXPECT_EQ(dbl, std::sqrt(2.0) / 2);
  EXPECT_NE(single, dbl);
}

// ---------------------------------------------------------------- curvature

// At a vertex of the octahedron with half-diagonal r: four triangles of edge
// r*sqrt(2), centroid r/3 along the axis, mean normal (1/sqrt(3)) along it.
TEST(OstrelCurvature, OctahedronVerticesAreEquallyConvexAtAnyScale) {
  for (double scale : {1.0, 4.0, 0.01}) {
    auto mesh = Octahedron(scale);
    ASSERT_TRUE(mesh);
    auto values = GetOstrelCurvature(mesh);
    ASSERT_TRUE(values);
    ASSERT_EQ(values->nTotalItems, 6);
    const double r = 0.5 * scale;
    const double d = (r - r / 3) / std::sqrt(3.0);
    const double A = 4 * std::sqrt(3.0) / 4 * (2 * r * r);
    // For scale 1, r = 0.5 gives d = 0.1925, A = 0.8660 and sqrt(A) / 4 = 0.2327, so the value is
    // about 0.453. Both d and sqrt(A) grow in proportion to r, which is why the scale cancels out.
    const double expected = d / (d + std::sqrt(A) / 4);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(values->fValues[i], expected, 1e-6) << "scale " << scale;
    EXPECT_GT(expected, 0.4);
  }
}

TEST(OstrelCurvature, FlatGridIsZero) {
  auto grid = FromShape(kelvane::MakeGridShape());
  auto values = GetOstrelCurvature(grid);
  ASSERT_TRUE(values);
  ASSERT_EQ(values->nTotalItems, 25);
  // Exact zero is fair here: all z are 0 and the normals have no x or y part, so the distance
  // along the normal is 0 without rounding.
  for (int i = 0; i < 25; ++i) EXPECT_EQ(values->fValues[i], 0) << i;
}

TEST(OstrelCurvature, RaisedVertexIsPositiveAndSunkenNegative) {
  for (double h : {2.0, -2.0}) {
    auto shape = kelvane::MakeGridShape();
    // Vertex 12 is row 2, column 2 of the 5 x 5 grid. The sign of the curvature follows the side
    // to which the triangles face, so the same bump turned downwards must come out negative.
    shape.vertices[12].position[2] = h;  // the centre, on the side the triangles face when h > 0
    auto values = GetOstrelCurvature(FromShape(shape));
    ASSERT_TRUE(values);
    EXPECT_EQ(values->fValues[12] > 0, h > 0);
    EXPECT_NE(values->fValues[12], 0);
    for (int i = 0; i < 25; ++i) {
      EXPECT_GE(values->fValues[i], -1);
      EXPECT_LE(values->fValues[i], 1);
    }
    // A corner far from the bump is still flat.
    EXPECT_EQ(values->fValues[0], 0);
  }
}

TEST(OstrelCurvature, VertexInNoTriangleIsZero) {
  auto shape = kelvane::MakeGridShape();
  shape.vertices.push_back({{3, 4, 5}, {0, 0, 1}, {0, 0, 0, 0}});  // lone vertex 25
  shape.vertices.push_back({{7, 7, 7}, {0, 0, 1}, {0, 0, 0, 0}});  // only in a zero-area triangle
  // All three corners are the same point, so vertex 26 has a triangle but no area. Both new
  // vertices therefore have a total area of 0, where d / (|d| + sqrt(A) / 4) would be 0 / 0; the
  // result has to be 0 instead.
  shape.triangles.push_back({26, 26, 26});
  auto values = GetOstrelCurvature(FromShape(shape));
  ASSERT_TRUE(values);
  ASSERT_EQ(values->nTotalItems, 27);
  EXPECT_EQ(values->fValues[25], 0);
  EXPECT_EQ(values->fValues[26], 0);
}

TEST(OstrelCurvature, NoPointsGiveNoArray) {
  EXPECT_EQ(GetOstrelCurvature(nullptr), nullptr);
  auto empty = vtkSmartPointer<vtkPolyData>::New();
  EXPECT_EQ(GetOstrelCurvature(empty), nullptr);
  empty->SetPoints(vtkSmartPointer<vtkPoints>::New());
  EXPECT_EQ(GetOstrelCurvature(empty), nullptr);
}

// The curvature as first described: per point, its cells from the cell links.
std::vector<double> CurvatureThroughLinks(vtkPolyData* data) {
  // GetPointCells reads the point-to-cell links, so they must be built first.
  data->BuildLinks();
  std::vector<double> out;
  vtkNew<vtkIdList> cells;
  for (vtkIdType i = 0; i < data->GetNumberOfPoints(); ++i) {
    data->GetPointCells(i, cells);
    double N[3] = {0, 0, 0}, C[3] = {0, 0, 0}, A = 0;
    for (vtkIdType c = 0; c < cells->GetNumberOfIds(); ++c) {
      vtkIdType n = 0;
      const vtkIdType* ids = nullptr;
      data->GetCellPoints(cells->GetId(c), n, ids);
      if (n != 3) continue;
      const auto p0 = Point(data, ids[0]), p1 = Point(data, ids[1]), p2 = Point(data, ids[2]);
      double normal[3], area;
      CalculateNormal(p0.data(), p1.data(), p2.data(), normal, &area);
      for (int a = 0; a < 3; ++a) {
        // Larger triangles count for more: normals and centroids are both weighted by area. C
        // collects the sum of three corners, not their mean, which is why it is divided by 3 * A
        // below while N is divided by A alone. N is not normalised again, so it gets shorter the
        // more the triangles disagree.
        N[a] += normal[a] * area;
        C[a] += (p0[a] + p1[a] + p2[a]) * area;
      }
      A += area;
    }
    if (A != 0)
      for (int a = 0; a < 3; ++a) {
        N[a] /= A;
        C[a] /= 3 * A;
      }
    const auto P = Point(data, i);
    const double d = (P[0] - C[0]) * N[0] + (P[1] - C[1]) * N[1] + (P[2] - C[2]) * N[2];
    // The signed distance d of the point from the centroid plane is set against a length taken
    // from the area, which keeps the result between -1 and 1. Use this only on meshes whose points
    // all touch some area, since A = 0 makes it 0 / 0.
    out.push_back(d / (std::fabs(d) + std::sqrt(A) / 4));
  }
  return out;
}

TEST(OstrelCurvature, MatchesThePerPointCellWalkExactly) {
  CParametersMap in, out;
  // A fixed arithmetic pattern fills roughly half of the voxels, giving a rugged surface that is
  // the same in every run. The counts at the end make sure it holds both bumps and hollows.
  in.SetArray("voxels", Voxels(9, 8, 7, [](int i, int j, int k) { return (i * 3 + j * 5 + k * 7) % 11 < 6; }));
  CGrayVolume v;
  ASSERT_TRUE(v.CreateFromArray(in, out));
  auto mesh = Adopt(v.BuildMesh());
  ASSERT_TRUE(mesh);
  auto values = GetOstrelCurvature(mesh);
  ASSERT_TRUE(values);
  const auto reference = CurvatureThroughLinks(mesh);
  ASSERT_EQ(values->nTotalItems, static_cast<int>(reference.size()));
  int convex = 0, concave = 0;
  for (size_t i = 0; i < reference.size(); ++i) {
    // Equality without tolerance holds only while both computations add the same terms in the same
    // order with the same precision, as floating-point sums depend on order.
    ASSERT_EQ(values->fValues[i], reference[i]) << i;
    convex += reference[i] > 0;
    concave += reference[i] < 0;
  }
  EXPECT_GT(convex, 0);
  EXPECT_GT(concave, 0);
}

TEST(OstrelCurvature, ExtensionPrecisionStaysClose) {
  auto mesh = Octahedron(1.0);
  auto server = GetOstrelCurvature(mesh);
  CurvatureOptions ext;
  // These two settings are the reverse of what the reference computation above uses. Results may
  // differ in the last digits only.
  ext.normalLength = LengthPrecision::Double;
  ext.denominator = LengthPrecision::Single;
  auto extension = GetOstrelCurvature(mesh, ext);
  ASSERT_TRUE(server && extension);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(server->fValues[i], extension->fValues[i], 1e-6);
}

// ---------------------------------------------------------------- colour modulation

TEST(ModulateColorByCurvature, Table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double curvature, depth;
    // The rows fit u = 1 - depth * (1 - curvature) / 2, with each channel multiplied by u, cut to
    // 0..255 and truncated. For curvature 0 and depth 0.5, u is 0.75 and blue becomes 50 * 0.75 =
    // 37.5, stored as 37. A NaN depth gives black.
    unsigned char expect[3];
  } cases[] = {
      {0, 0.5, {150, 75, 37}},    // u = 0.75
      {-1, 0.5, {100, 50, 25}},   // u = 1 - depth
      {1, 0.5, {200, 100, 50}},   // unchanged
      {-1, 2.0, {0, 0, 0}},       // u = -1: below 0 becomes 0
      {-1, -1.0, {255, 200, 100}},  // u = 2: above 255 becomes 255
      {0.5, 0, {200, 100, 50}},   // no depth, no change
      {0, nan, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    unsigned char rgb[4] = {200, 100, 50, 77};
    ModulateColorByCurvature(rgb, c.curvature, c.depth);
    EXPECT_EQ(rgb[0], c.expect[0]) << c.curvature << " " << c.depth;
    EXPECT_EQ(rgb[1], c.expect[1]) << c.curvature << " " << c.depth;
    EXPECT_EQ(rgb[2], c.expect[2]) << c.curvature << " " << c.depth;
    EXPECT_EQ(rgb[3], 77);  // alpha is not touched
  }
}

}  // namespace
