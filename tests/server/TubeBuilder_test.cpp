/*
 * Checks how a 3xN array of points is split into runs of polyline points and then turned into a
 * triangulated tube surface. Points are stored column by column, and a column of three 999s ends a
 * run. The split tests compare exact runs, while the surface tests measure the finished vertices
 * against the axes they should surround. Refused input must give a null result and an exact
 * message, whereas input without a usable run is accepted and gives an empty surface.
 */
#include "TubeBuilder.h"
#include "MeshTestData.h"

#include <gtest/gtest.h>

#include <vtkDataArray.h>
#include <vtkPointData.h>

#include <cmath>
#include <limits>

using namespace meshtest;
using kelvane::PolylineRun;

namespace {

constexpr double S = 999;  // separator coordinate

// Flattens point by point, x y z x y z, so that column i of the 3xN array is point i.
std::unique_ptr<CDoubleArray> Columns(const std::vector<std::array<double, 3>>& columns) {
  std::vector<double> values;
  for (const auto& c : columns) values.insert(values.end(), c.begin(), c.end());
  return Values(3, static_cast<int>(columns.size()), values);
}

TEST(SplitPolylines, SeparatorTable) {
  using Runs = std::vector<PolylineRun>;
  // A run is the index of its first column and its number of points. In the first case columns 0
  // and 1 give {0, 2}, column 3 stands alone and is dropped, and columns 6 and 7 give {6, 2}.
  const struct {
    const char* what;
    std::vector<std::array<double, 3>> columns;
    Runs runs;
  } cases[] = {
      {"two tubes, lone point dropped",
       {{0, 0, 0}, {0, 0, 10}, {S, S, S}, {5, 0, 0}, {S, S, S}, {S, S, S}, {1, 1, 1}, {1, 1, 5}},
       {{0, 2}, {6, 2}}},
      {"no separator", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 3}}},
      {"single point", {{0, 0, 0}}, {}},
      {"only separators", {{S, S, S}, {S, S, S}}, {}},
      {"leading and trailing separators", {{S, S, S}, {0, 0, 0}, {1, 1, 1}, {S, S, S}}, {{1, 2}}},
      {"999 in one or two coordinates is a point", {{S, 0, 0}, {S, S, 0}, {0, S, S}}, {{0, 3}}},
      {"alternating", {{0, 0, 0}, {S, S, S}, {1, 1, 1}, {S, S, S}, {2, 2, 2}}, {}},
      {"near 999 is a point", {{998.9999, S, S}, {0, 0, 0}}, {{0, 2}}},
  };
  for (const auto& c : cases) EXPECT_EQ(kelvane::SplitPolylines(*Columns(c.columns)), c.runs) << c.what;
}

TEST(SplitPolylines, WrongShapeGivesNoRun) {
  EXPECT_TRUE(kelvane::SplitPolylines(*Values(6, 0, {0, 0, 0, 1, 1, 1})).empty());
  // Six values would be enough for two points, but with two rows they must not be read as such.
  EXPECT_TRUE(kelvane::SplitPolylines(*Values(2, 3, {0, 0, 0, 1, 1, 1})).empty());
}

// Distance of p from the line through a and b.
double DistanceFromAxis(const std::array<double, 3>& p, const std::array<double, 3>& a, const std::array<double, 3>& b) {
  // The length of the cross product of u and w is the distance times the length of u. For p =
  // (0.5, 0, 3) and an axis from the origin to (0, 0, 10) it is 5, and 5 / 10 = 0.5. The points a
  // and b must differ.
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double w[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
  const double c[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
  return std::hypot(c[0], c[1], c[2]) / std::hypot(u[0], u[1], u[2]);
}

TEST(BuildTubePolyData, TwoTubesOfTrianglesAroundTheirAxes) {
  auto points = Columns({{0, 0, 0}, {0, 0, 10}, {S, S, S}, {5, 0, 0}, {S, S, S}, {S, S, S}, {20, 1, 1}, {20, 1, 5}});
  kelvane::TubeSettings settings;
  settings.radius = 0.5;
  std::string error;
  auto tube = Adopt(kelvane::BuildTubePolyData(*points, settings, &error));
  ASSERT_TRUE(tube) << error;
  ASSERT_GT(tube->GetNumberOfPolys(), 0);
  EXPECT_EQ(static_cast<vtkIdType>(Triangles(tube).size()), tube->GetNumberOfPolys());  // triangles only
  int first = 0, second = 0;
  for (vtkIdType i = 0; i < tube->GetNumberOfPoints(); ++i) {
    const auto p = Point(tube, i);
    // x = 10 parts the two tubes, which lie around x = 0 and x = 20. A vertex around the lone
    // point at x = 5 would land in this branch and fail the distance check.
    if (p[0] < 10) {
      ++first;
      EXPECT_NEAR(DistanceFromAxis(p, {0, 0, 0}, {0, 0, 10}), 0.5, 1e-9);
      EXPECT_GE(p[2], -1e-9);
      EXPECT_LE(p[2], 10 + 1e-9);
    } else {
      ++second;
      EXPECT_NEAR(DistanceFromAxis(p, {20, 1, 1}, {20, 1, 5}), 0.5, 1e-9);
    }
  }
  EXPECT_GT(first, 0);
  EXPECT_GT(second, 0);
  // Nothing of the dropped lone point (5, 0, 0).
  double b[6];
  tube->GetBounds(b);
  EXPECT_LT(b[0], 0);
  ASSERT_NE(tube->GetPointData()->GetNormals(), nullptr);
}

// Ring size of a straight uncapped tube = number of sides.
int SidesOf(int requested) {
  auto points = Columns({{0, 0, 0}, {0, 0, 10}});
  kelvane::TubeSettings settings;
  settings.sides = requested;
  // A cap may bring points of its own at z = 0, which would spoil the count of the ring.
  settings.cap = false;
  std::string error;
  auto tube = Adopt(kelvane::BuildTubePolyData(*points, settings, &error));
  // -1 matches no expected side count, so a failed build shows up as a mismatch.
  if (!tube) return -1;
  int atBottom = 0;
  for (vtkIdType i = 0; i < tube->GetNumberOfPoints(); ++i) atBottom += Point(tube, i)[2] == 0;
  return atBottom;
}

TEST(BuildTubePolyData, SidesBelowThreeBecomeThree) {
  EXPECT_EQ(SidesOf(6), 6);
  EXPECT_EQ(SidesOf(3), 3);
  EXPECT_EQ(SidesOf(2), 3);
  EXPECT_EQ(SidesOf(-40), 3);
}

TEST(BuildTubePolyData, CapsCloseTheEnds) {
  auto points = Columns({{0, 0, 0}, {0, 0, 10}});
  kelvane::TubeSettings capped, open;
  open.cap = false;
  std::string error;
  auto a = Adopt(kelvane::BuildTubePolyData(*points, capped, &error));
  auto b = Adopt(kelvane::BuildTubePolyData(*points, open, &error));
  ASSERT_TRUE(a && b);
  EXPECT_GT(a->GetNumberOfPolys(), b->GetNumberOfPolys());
}

TEST(BuildTubePolyData, RefusedInputs) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    std::unique_ptr<CDoubleArray> points;
    kelvane::TubeSettings settings;
    const char* error;
  } cases[] = {
      {"not 3 rows", Values(2, 2, {0, 0, 1, 1}), {}, "Invalid points array- must be 3xN"},
      {"one dimension", Values(6, 0, {0, 0, 0, 1, 1, 1}), {}, "Invalid points array- must be 3xN"},
      {"absurd sides", Columns({{0, 0, 0}, {1, 1, 1}}), {1.0, 100000000}, "Invalid 'sides' value - must be at most 1000"},
      {"just too many sides", Columns({{0, 0, 0}, {1, 1, 1}}), {1.0, 1001}, "Invalid 'sides' value - must be at most 1000"},
      {"infinite radius", Columns({{0, 0, 0}, {1, 1, 1}}), {inf, 6}, "Invalid 'radius' value"},
      {"NaN point", Columns({{0, 0, 0}, {std::nan(""), 1, 1}}), {}, "Points must be finite numbers"},
      {"infinite point", Columns({{0, 0, -inf}, {1, 1, 1}}), {}, "Points must be finite numbers"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(kelvane::BuildTubePolyData(*c.points, c.settings, &error), nullptr) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
}

TEST(BuildTubePolyData, TooManyPointsTimesSidesIsRefused) {
  // The division rounds down, so the extra one puts k * 1000 above the limit: a limit of 2500500
  // would give k = 2501 and 2501000 points.
  const int k = static_cast<int>(kelvane::kMaxTubePoints / 1000) + 1;
  auto points = std::make_unique<CDoubleArray>();
  ASSERT_TRUE(points->Create(2, 3, k));
  kelvane::TubeSettings settings;
  // 1000 is the highest side count accepted, so the refusal has to come from the product and not
  // from the check on sides.
  settings.sides = 1000;
  std::string error;
  EXPECT_EQ(kelvane::BuildTubePolyData(*points, settings, &error), nullptr);
  EXPECT_EQ(error, "Tube too large - fewer points or sides are needed");
}

// With no run of two points there is no tube: an empty surface, which the
// mesh then refuses as not valid.
TEST(BuildTubePolyData, NoRunGivesEmptySurface) {
  auto points = Columns({{0, 0, 0}, {S, S, S}, {1, 1, 1}});
  std::string error;
  auto tube = Adopt(kelvane::BuildTubePolyData(*points, {}, &error));
  ASSERT_TRUE(tube);
  EXPECT_EQ(tube->GetNumberOfPolys(), 0);
}

}  // namespace
