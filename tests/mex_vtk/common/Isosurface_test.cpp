#include "Isosurface.h"

#include "MeshTestShapes.h"

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <set>
#include <vector>

using namespace kelvane::mexvtk;

namespace {

// A 10 x 10 x 10 volume with the voxels for which inside(x, y, z) holds at 1.
std::vector<double> Volume(const std::function<bool(int, int, int)>& inside) {
  std::vector<double> v(1000, 0.0);
  for (int z = 0; z < 10; ++z)
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) v[x + 10 * (y + 10 * z)] = inside(x, y, z) ? 1 : 0;
  return v;
}

bool In(int v, int lo, int hi) { return v >= lo && v <= hi; }

std::set<vtkIdType> UsedPoints(vtkPolyData* data) {
  std::set<vtkIdType> used;
  for (const auto& t : meshshapes::Triangles(data)) used.insert(t.begin(), t.end());
  return used;
}

TEST(Isosurface, BlockGivesOneClosedSurfaceAroundIt) {
  const auto volume = Volume([](int x, int y, int z) { return In(x, 3, 6) && In(y, 3, 6) && In(z, 3, 6); });
  const int dims[3] = {10, 10, 10};
  const auto s = ExtractIsosurface(volume.data(), dims, 0.5);
  ASSERT_GT(s->GetNumberOfPolys(), 0);
  EXPECT_EQ(s->GetNumberOfPolys(), static_cast<vtkIdType>(meshshapes::Triangles(s).size()));
  EXPECT_TRUE(meshshapes::IsClosedAndConsistent(meshshapes::Triangles(s)));
  EXPECT_EQ(UsedPoints(s).size(), static_cast<std::size_t>(s->GetNumberOfPoints()));
  double b[6];
  s->GetBounds(b);
  for (int a = 0; a < 3; ++a) {
    EXPECT_GT(b[2 * a], 2);  // around the block, inside the volume
    EXPECT_LT(b[2 * a + 1], 7);
  }
}

TEST(Isosurface, OnlyTheLargerOfTwoBlocksIsKept) {
  const auto volume = Volume([](int x, int y, int z) {
    return (In(x, 1, 4) && In(y, 1, 4) && In(z, 1, 4)) || (In(x, 7, 8) && In(y, 7, 8) && In(z, 7, 8));
  });
  const int dims[3] = {10, 10, 10};
  const auto s = ExtractIsosurface(volume.data(), dims, 0.5);
  ASSERT_GT(s->GetNumberOfPoints(), 0);
  EXPECT_EQ(UsedPoints(s).size(), static_cast<std::size_t>(s->GetNumberOfPoints()));
  EXPECT_TRUE(meshshapes::IsClosedAndConsistent(meshshapes::Triangles(s)));
  for (vtkIdType i = 0; i < s->GetNumberOfPoints(); ++i) {
    double p[3];
    s->GetPoint(i, p);
    for (double c : p) EXPECT_LT(c, 5.5) << "point " << i << " belongs to the smaller block";
  }
}

struct Shape {
  const char* name;
  std::function<bool(int, int, int)> inside;
};

const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = {
      {"cube 3..6", [](int x, int y, int z) { return In(x, 3, 6) && In(y, 3, 6) && In(z, 3, 6); }},
      {"block 1..7 x 3..5 x 2..4", [](int x, int y, int z) { return In(x, 1, 7) && In(y, 3, 5) && In(z, 2, 4); }},
      {"ball", [](int x, int y, int z) { return std::hypot(x - 4.5, y - 4.2, z - 4.7) < 3.4; }},
  };
  return shapes;
}

// Each stage alone: marching cubes only, or with decimation only.
IsosurfaceSettings Unsmoothed(bool decimated) {
  IsosurfaceSettings s;
  s.smoothIterations = 0;
  if (!decimated) s.decimateReduction = 0;
  return s;
}

TEST(Isosurface, DecimationMovesTheSurfaceNoFurtherThanItsBound) {
  const int dims[3] = {10, 10, 10};
  for (const Shape& shape : Shapes()) {
    SCOPED_TRACE(shape.name);
    const auto volume = Volume(shape.inside);
    const auto full = ExtractIsosurface(volume.data(), dims, 0.5, Unsmoothed(false));
    const auto reduced = ExtractIsosurface(volume.data(), dims, 0.5, Unsmoothed(true));
    ASSERT_GT(full->GetNumberOfPolys(), 0);
    EXPECT_LT(reduced->GetNumberOfPolys(), full->GetNumberOfPolys());  // flat parts go at no error
    EXPECT_TRUE(meshshapes::IsClosedAndConsistent(meshshapes::Triangles(reduced)));
    const double bound = IsosurfaceSettings{}.DecimateMaximumError() * full->GetLength();
    EXPECT_LE(FarthestDistance(full, reduced), bound);
    EXPECT_LE(FarthestDistance(reduced, full), bound);
    // Without the bound the same reduction moves these surfaces well past it.
    IsosurfaceSettings unbounded = Unsmoothed(true);
    unbounded.decimateInitialError = 1;
    const auto loose = ExtractIsosurface(volume.data(), dims, 0.5, unbounded);
    EXPECT_GT(FarthestDistance(full, loose), 10 * bound);
  }
}

// The distance from the centre of a side^3 volume, less the radius: a
// sphere's surface at 0.
std::vector<double> SphereDistance(int side, double radius) {
  std::vector<double> v(std::size_t(side) * side * side);
  const double c = (side - 1) / 2.0;
  std::size_t i = 0;
  for (int z = 0; z < side; ++z)
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) v[i++] = std::sqrt((x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c)) - radius;
  return v;
}

// A smooth surface loses faces vertex by vertex wherever that keeps it
// within the bound: a sphere of radius 7 keeps at most 60% of marching
// cubes' faces (a bound per round left all 1,868), and every vertex of
// either surface lies within the bound of the other.
TEST(Isosurface, ASphereIsDecimatedWithinTheBoundBothWays) {
  const auto volume = SphereDistance(24, 7);
  const int dims[3] = {24, 24, 24};
  const auto full = ExtractIsosurface(volume.data(), dims, 0, Unsmoothed(false));
  const auto reduced = ExtractIsosurface(volume.data(), dims, 0, Unsmoothed(true));
  ASSERT_GT(full->GetNumberOfPolys(), 1000);
  EXPECT_LE(reduced->GetNumberOfPolys(), 0.6 * full->GetNumberOfPolys());
  EXPECT_TRUE(meshshapes::IsClosedAndConsistent(meshshapes::Triangles(reduced)));
  const double bound = IsosurfaceSettings{}.DecimateMaximumError() * full->GetLength();
  EXPECT_LE(FarthestDistance(full, reduced), bound);
  EXPECT_LE(FarthestDistance(reduced, full), bound);
}

// Decimation before smoothing leaves the smoothed surface where it would be
// without it, give or take what smoothing does differently on the coarser
// mesh (flat parts lose their inner vertices at no error): a tenth of a
// voxel or so, where the unbounded reduction took a block's faces in by up
// to 0.84 and left a layer of its voxel centres outside.
TEST(Isosurface, TheSmoothedSurfaceKeepsToTheUndecimatedOne) {
  constexpr double kSmoothingShare = 0.15;  // voxels
  const int dims[3] = {10, 10, 10};
  for (const Shape& shape : Shapes()) {
    SCOPED_TRACE(shape.name);
    const auto volume = Volume(shape.inside);
    IsosurfaceSettings undecimated;
    undecimated.decimateReduction = 0;
    double full[6], reduced[6];
    ExtractIsosurface(volume.data(), dims, 0.5, undecimated)->GetBounds(full);
    ExtractIsosurface(volume.data(), dims, 0.5)->GetBounds(reduced);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(reduced[k], full[k], kSmoothingShare) << "bound " << k;
  }
}

TEST(Isosurface, ASymmetricShapeStaysSymmetric) {
  const auto volume = Volume(Shapes()[0].inside);  // the cube 3..6
  const int dims[3] = {10, 10, 10};
  double b[6];
  ExtractIsosurface(volume.data(), dims, 0.5)->GetBounds(b);
  for (int a = 0; a < 3; ++a) {
    SCOPED_TRACE(a);
    EXPECT_NEAR(b[2 * a] + b[2 * a + 1], 9, 0.05);                      // about the cube's centre
    EXPECT_NEAR(b[2 * a + 1] - b[2 * a], b[1] - b[0], 0.1);              // the same on every axis (was 0.47 apart)
    EXPECT_TRUE(b[2 * a] < 3 - 0.25 && b[2 * a + 1] > 6 + 0.25);        // every voxel centre well inside
  }
}

// The winding number of a closed, consistently wound surface about p: the
// sum of its triangles' signed solid angles over 4 pi (1 inside, 0 outside,
// -1 inside a surface wound inwards).
double WindingNumber(vtkPolyData* surface, const std::array<double, 3>& p) {
  double total = 0;
  for (const auto& t : meshshapes::Triangles(surface)) {
    double r[3][3], len[3];
    for (int k = 0; k < 3; ++k) {
      const double* q = surface->GetPoint(t[k]);
      for (int a = 0; a < 3; ++a) r[k][a] = q[a] - p[a];
      len[k] = std::sqrt(r[k][0] * r[k][0] + r[k][1] * r[k][1] + r[k][2] * r[k][2]);
    }
    auto dot = [&](int i, int j) { return r[i][0] * r[j][0] + r[i][1] * r[j][1] + r[i][2] * r[j][2]; };
    const double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                       r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                       r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
    const double denominator =
        len[0] * len[1] * len[2] + dot(0, 1) * len[2] + dot(0, 2) * len[1] + dot(1, 2) * len[0];
    total += 2 * std::atan2(det, denominator);
  }
  return total / (4 * std::acos(-1.0));
}

// Decimated and smoothed, a block's surface encloses no voxel centre outside
// the block, and every voxel centre inside it but at its edges and corners
// (a voxel with at most one of its six neighbours outside). Those at edges
// and corners smoothing takes in, with or without decimation (a cube's
// corner is cut by the plane x + y + z = 8.5 before smoothing, 0.29 from its
// voxel centre).
TEST(Isosurface, VoxelCentresInsideABlockStayEnclosed) {
  const int dims[3] = {10, 10, 10};
  for (const Shape& shape : {Shapes()[0], Shapes()[1]}) {
    SCOPED_TRACE(shape.name);
    const auto volume = Volume(shape.inside);
    const auto surface = ExtractIsosurface(volume.data(), dims, 0.5);
    for (int z = 0; z < 10; ++z)
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
          const bool in = std::fabs(WindingNumber(surface, {double(x), double(y), double(z)})) > 0.5;
          const int outside = !shape.inside(x - 1, y, z) + !shape.inside(x + 1, y, z) + !shape.inside(x, y - 1, z) +
                              !shape.inside(x, y + 1, z) + !shape.inside(x, y, z - 1) + !shape.inside(x, y, z + 1);
          if (!shape.inside(x, y, z)) {
            EXPECT_FALSE(in) << x << " " << y << " " << z;
          } else if (outside <= 1) {
            EXPECT_TRUE(in) << x << " " << y << " " << z;
          }
        }
  }
}

TEST(Isosurface, NoCrossingGivesAnEmptySurface) {
  const auto volume = Volume([](int, int, int) { return false; });
  const int dims[3] = {10, 10, 10};
  const auto s = ExtractIsosurface(volume.data(), dims, 0.5);
  kelvane::mex::RecordingReporter reporter;
  const SurfaceArrays a = SurfaceToArrays(s, reporter);
  EXPECT_EQ(a.n, 0u);
  EXPECT_EQ(a.m, 0u);
}

TEST(SurfaceArrays, RowsOfPointsAndOneBasedFaces) {
  auto data = vtkSmartPointer<vtkPolyData>::New();
  vtkNew<vtkPoints> p;
  for (int i = 0; i < 5; ++i) p->InsertNextPoint(i, 10 + i, 20 + i);
  data->SetPoints(p);
  vtkNew<vtkCellArray> polys;
  const vtkIdType tri[3] = {0, 1, 2}, pent[5] = {4, 3, 2, 1, 0}, line[2] = {3, 4};
  polys->InsertNextCell(3, tri);
  polys->InsertNextCell(5, pent);
  polys->InsertNextCell(2, line);
  data->SetPolys(polys);
  kelvane::mex::RecordingReporter reporter;
  const SurfaceArrays a = SurfaceToArrays(data, reporter);
  ASSERT_EQ(a.n, 5u);
  ASSERT_EQ(a.m, 2u);
  EXPECT_EQ(a.vertices[3], 3);           // x of point 3
  EXPECT_EQ(a.vertices[5 + 3], 13);      // y of point 3
  EXPECT_EQ(a.vertices[10 + 3], 23);     // z of point 3
  EXPECT_EQ((std::vector<double>{a.faces[0], a.faces[2], a.faces[4]}), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ((std::vector<double>{a.faces[1], a.faces[3], a.faces[5]}), (std::vector<double>{5, 4, 3}));
  // The pentagon is polygon 2 of the list 3 0 1 2 5 4 3 2 1 0 ...: its 4th
  // and 5th ids are entries 8 and 9 (0-based).
  EXPECT_EQ(reporter.text,
            "Warning: Face[2] has more than 3 vertices[8].\nWarning: Face[2] has more than 3 vertices[9].\n");
}

TEST(KeepUsedPoints, DropsUnusedPointsAndRenumbersInOrder) {
  auto data = vtkSmartPointer<vtkPolyData>::New();
  vtkNew<vtkPoints> p;
  for (int i = 0; i < 6; ++i) p->InsertNextPoint(i, 0, 0);
  data->SetPoints(p);
  vtkNew<vtkCellArray> polys;
  const vtkIdType a[3] = {5, 1, 3};
  polys->InsertNextCell(3, a);
  data->SetPolys(polys);
  const auto kept = KeepUsedPoints(data);
  ASSERT_EQ(kept->GetNumberOfPoints(), 3);
  const auto t = meshshapes::Triangles(kept);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0], (std::array<vtkIdType, 3>{2, 0, 1}));
  EXPECT_EQ(kept->GetPoint(2)[0], 5);
}

}  // namespace
