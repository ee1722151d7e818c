#include "BoundedDecimation.h"

#include "Isosurface.h"
#include "MeshTestShapes.h"

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

using namespace kelvane::mexvtk;

namespace {

vtkSmartPointer<vtkPolyData> PolyData(const std::vector<std::array<double, 3>>& points,
                                      const std::vector<std::vector<vtkIdType>>& cells) {
  auto data = vtkSmartPointer<vtkPolyData>::New();
  vtkNew<vtkPoints> p;
  for (const auto& q : points) p->InsertNextPoint(q.data());
  data->SetPoints(p);
  vtkNew<vtkCellArray> polys;
  for (const auto& c : cells) polys->InsertNextCell(static_cast<vtkIdType>(c.size()), c.data());
  data->SetPolys(polys);
  return data;
}

// A k x k grid of unit squares in z = 0 (two triangles each), its points
// lifted by height(x, y).
vtkSmartPointer<vtkPolyData> Grid(int k, double (*height)(double, double)) {
  std::vector<std::array<double, 3>> points;
  std::vector<std::vector<vtkIdType>> cells;
  for (int j = 0; j <= k; ++j)
    for (int i = 0; i <= k; ++i) points.push_back({double(i), double(j), height(i, j)});
  auto id = [k](int i, int j) { return vtkIdType(i + (k + 1) * j); };
  for (int j = 0; j < k; ++j)
    for (int i = 0; i < k; ++i) {
      cells.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
      cells.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
    }
  return PolyData(points, cells);
}

double Flat(double, double) { return 0; }
double Bowl(double x, double y) { return 0.02 * ((x - 5) * (x - 5) + (y - 5) * (y - 5)); }

TEST(PointTriangleDistance, EachRegionOfTheTriangle) {
  const double a[3] = {0, 0, 0}, b[3] = {4, 0, 0}, c[3] = {0, 4, 0};
  struct Case {
    std::array<double, 3> p;
    double d2;
  };
  const std::vector<Case> cases = {
      {{1, 1, 3}, 9},      // above the face
      {{-1, -2, 0}, 5},    // beyond corner a
      {{6, -1, 0}, 5},     // beyond corner b
      {{0, 7, 2}, 13},     // beyond corner c
      {{2, -3, 0}, 9},     // beside edge ab
      {{-2, 2, 1}, 5},     // beside edge ac
      {{3, 3, 0}, 2},      // beside edge bc
      {{0, 0, 0}, 0},      // on a corner
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.p[0] << " " << k.p[1] << " " << k.p[2]);
    EXPECT_NEAR(PointTriangleDistance2(k.p.data(), a, b, c), k.d2, 1e-12);
  }
  // A triangle of no area: the distance to the nearest of its corners.
  const double line[3] = {2, 0, 0};
  const double p[3] = {5, 0, 0};
  EXPECT_NEAR(PointTriangleDistance2(p, a, line, b), 1, 1e-12);
}

TEST(BoundedDecimation, WhatIsNotAMeshOfTrianglesIsLeftAlone) {
  const std::vector<std::array<double, 3>> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(BoundedDecimation(PolyData(square, {{0, 1, 2, 3}}), 60).Usable());           // a quad
  EXPECT_FALSE(BoundedDecimation(PolyData(square, {{0, 1, 7}}), 60).Usable());              // a point beyond
  EXPECT_FALSE(BoundedDecimation(PolyData({{0, 0, 0}, {1, 0, 0}, {nan, 1, 0}}, {{0, 1, 2}}), 60).Usable());
  EXPECT_FALSE(BoundedDecimation(PolyData(square, {}), 60).Usable());                       // no face
  EXPECT_TRUE(BoundedDecimation(PolyData(square, {{0, 1, 2}, {0, 2, 3}}), 60).Usable());
  // DecimateWithinBound hands such a mesh back as it is.
  const auto quad = PolyData(square, {{0, 1, 2, 3}});
  EXPECT_EQ(DecimateWithinBound(quad, {}).GetPointer(), quad.GetPointer());
}

// A flat square loses its inner vertices at no error; its corners stay and
// its border keeps its line (border vertices move only along it). A bowl
// keeps within the bound, the bound deciding how much goes.
TEST(BoundedDecimation, FlatPartsGoBordersAndCornersStayCurvedPartsKeepTheBound) {
  {
    const auto flat = Grid(10, Flat);
    BoundedDecimation d(flat, 60);
    ASSERT_TRUE(d.Usable());
    d.Run({0}, 0);
    const auto out = d.Result();
    EXPECT_LT(out->GetNumberOfPolys(), 40);
    double b[6];
    out->GetBounds(b);
    EXPECT_EQ(std::vector<double>(b, b + 6), (std::vector<double>{0, 10, 0, 10, 0, 0}));
    std::set<std::array<double, 2>> corners;
    for (vtkIdType i = 0; i < out->GetNumberOfPoints(); ++i) {
      const double* p = out->GetPoint(i);
      if ((p[0] == 0 || p[0] == 10) && (p[1] == 0 || p[1] == 10)) corners.insert({p[0], p[1]});
    }
    EXPECT_EQ(corners.size(), 4u);
    EXPECT_DOUBLE_EQ(FarthestDistance(flat, out), 0);
  }
  for (double bound : {0.05, 0.2, 0.5}) {
    SCOPED_TRACE(bound);
    const auto bowl = Grid(10, Bowl);
    BoundedDecimation d(bowl, 60);
    d.Run({bound}, 0);
    const auto out = d.Result();
    EXPECT_LT(out->GetNumberOfPolys(), bowl->GetNumberOfPolys());
    EXPECT_LE(FarthestDistance(bowl, out), bound + 1e-12);
    EXPECT_LE(FarthestDistance(out, bowl), 1e-12);  // its vertices are the bowl's
  }
  // A looser bound removes more.
  vtkIdType last = std::numeric_limits<vtkIdType>::max();
  for (double bound : {0.0, 0.05, 0.2, 0.5}) {
    BoundedDecimation d(Grid(10, Bowl), 60);
    d.Run({bound}, 0);
    EXPECT_LE(static_cast<vtkIdType>(d.Faces()), last);
    last = static_cast<vtkIdType>(d.Faces());
  }
}

// Rounds stop at the target: no more faces go than the reduction asks.
TEST(BoundedDecimation, RoundsStopAtTheTargetCount) {
  const auto flat = Grid(10, Flat);
  BoundedDecimation d(flat, 60);
  d.Run({0, 0.1, 0.2}, 150);
  EXPECT_LE(d.Faces(), 150u);
  EXPECT_GE(d.Faces(), 149u);  // one removal takes at most two faces
  EXPECT_EQ(static_cast<std::size_t>(d.Result()->GetNumberOfPolys()), d.Faces());
}

}  // namespace
