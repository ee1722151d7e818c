/*
 * Checks the mesh operations built on VTK: turning a label volume into a surface, shading a mesh
 * by its curvature, and smoothing it. The tests feed in tiny volumes or flat grids with one vertex
 * moved, where the right answer follows from symmetry or simple arithmetic. Results are judged by
 * closedness, signed volume, centroid, normals and colours rather than by exact triangle lists, so
 * a different but equally valid triangulation still passes. Refusals are compared by their exact
 * text.
 */
#include "MeshExtensions.h"

#include "MeshTestShapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace kelvane::mexvtk;
using namespace meshshapes;

namespace {

using meshshapes::Failure;

// The plain mean of the vertices, not weighted by area. It matches a voxel's centre only because
// the surface around a single voxel has its vertices placed symmetrically. A mesh without vertices
// gives the origin.
std::array<double, 3> Centroid(const CMeshData& m) {
  std::array<double, 3> c{0, 0, 0};
  for (int i = 0; i < m.GetVertexCount(); ++i)
    for (int a = 0; a < 3; ++a) c[a] += m.GetVertices()[i].position[a] / m.GetVertexCount();
  return c;
}

// Hands SignedVolume a lookup from index to position. The sign carries the winding: a closed mesh
// whose faces point inwards gives a negative result.
double Volume(const CMeshData& m) {
  return SignedVolume(Triples(m), [&](long long i) {
    const double* p = m.GetVertices()[i].position;
    return std::array<double, 3>{p[0], p[1], p[2]};
  });
}

// ---------------------------------------------------------------- grevalost

TEST(MeshFromLabels, SingleVoxelGivesAClosedOutwardSurfaceAroundTheOrigin) {
  const double label = 1;
  // The only voxel touches the border of the volume on all six sides, so the surface closes only
  // if the space beyond the border counts as outside.
  const std::int64_t dims[3] = {1, 1, 1};
  const double unit[3] = {1, 1, 1};
  const CMeshData m = MeshFromLabels(&label, dims, unit);
  ASSERT_GT(m.GetTriangleCount(), 0);
  EXPECT_TRUE(IsClosedAndConsistent(Triples(m)));
  EXPECT_GT(Volume(m), 0);  // faces point out of the voxel
  for (double c : Centroid(m)) EXPECT_NEAR(c, 0, 1e-12);
  for (int i = 0; i < m.GetVertexCount(); ++i) {
    const MeshVertex& v = m.GetVertices()[i];
    // The voxel is centred on the origin with sides of length 1, so the surface may reach half a
    // voxel out; the small margin is for rounding.
    for (double p : v.position) EXPECT_LE(std::fabs(p), 0.5 + 1e-12);
    EXPECT_NEAR(std::hypot(v.normal[0], v.normal[1], v.normal[2]), 1, 1e-6);
    EXPECT_EQ(v.color, cDefaultColor);
  }
}

TEST(MeshFromLabels, CentreVoxelSitsAtItsIndexTimesTheVoxelSize) {
  std::vector<double> labels(27, 0.0);
  // Entry 13 = 1 + 3 * (1 + 3 * 1) is the voxel at index (1, 1, 1), the middle one.
  labels[13] = 1;
  const std::int64_t dims[3] = {3, 3, 3};
  // Index 1 times the size puts the centre at 1, 2 or -0.5 on each axis. A negative size mirrors
  // the mesh, and the winding must stay consistent through that.
  for (const double size : {1.0, 2.0, -0.5}) {
    const double voxel[3] = {size, size, size};
    const CMeshData m = MeshFromLabels(labels.data(), dims, voxel);
    for (double c : Centroid(m)) EXPECT_NEAR(c, size, 1e-12) << size;
    EXPECT_TRUE(IsClosedAndConsistent(Triples(m)));
  }
}

TEST(MeshFromLabels, LabelsAreReadByValue) {
  const std::int64_t dims[3] = {3, 3, 3};
  const double unit[3] = {1, 1, 1};
  // Raw bytes would put 256 (low byte 0) outside and -1 (byte 255) inside.
  std::vector<std::uint16_t> wide(27, 0);
  wide[13] = 256;
  EXPECT_GT(MeshFromLabels(wide.data(), dims, unit).GetTriangleCount(), 0);
  std::vector<std::int8_t> negative(27, 0);
  // A label counts as inside when its value is above zero, so a volume whose only non-zero label
  // is -1 yields nothing.
  negative[13] = -1;
  EXPECT_EQ(Failure([&] { MeshFromLabels(negative.data(), dims, unit); }), "No triangle");
  // NaN counts as outside and 0.25 as inside. The centroid at 1 shows that the middle voxel alone
  // shaped the surface; truncating labels to integers would lose it.
  std::vector<float> fraction(27, std::numeric_limits<float>::quiet_NaN());
  fraction[13] = 0.25f;
  const CMeshData m = MeshFromLabels(fraction.data(), dims, unit);
  for (double c : Centroid(m)) EXPECT_NEAR(c, 1, 1e-12);
}

TEST(MeshFromLabels, NothingInsideGivesNoTriangle) {
  std::vector<double> zeros(8, 0.0);
  // A zero extent means there are no voxels at all, and it ends in the same refusal as a volume of
  // zeros.
  const std::int64_t dims[3] = {2, 2, 2}, none[3] = {0, 3, 3};
  const double unit[3] = {1, 1, 1};
  EXPECT_EQ(Failure([&] { MeshFromLabels(zeros.data(), dims, unit); }), "No triangle");
  EXPECT_EQ(Failure([&] { MeshFromLabels(zeros.data(), none, unit); }), "No triangle");
}

TEST(MeshFromLabels, VoxelSizeMustBeFiniteAndNotZero) {
  const double label = 1;
  const std::int64_t dims[3] = {1, 1, 1};
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // Each entry spoils one axis, so checking just the first component would not do. Negative sizes
  // are allowed, as the test above uses -0.5, but negative infinity is not.
  for (const auto& size : {std::array<double, 3>{0, 1, 1}, {1, nan, 1}, {1, 1, inf}, {-inf, 1, 1}})
    EXPECT_EQ(Failure([&] { MeshFromLabels(&label, dims, size.data()); }),
              "voxelSize must hold three finite, non-zero values");
}

TEST(MeshFromLabels, VolumeTooLargeIsOutOfMemory1) {
  const double label = 1;
  // The count, 2^60, still fits a signed 64-bit integer, but at 8 bytes a voxel the size would be
  // 2^63 and overflow. Only one label exists behind the pointer, so the refusal has to come first.
  const std::int64_t dims[3] = {1 << 20, 1 << 20, 1 << 20};  // refused before anything is read
  const double unit[3] = {1, 1, 1};
  EXPECT_EQ(Failure([&] { MeshFromLabels(&label, dims, unit); }), "Out of Memory (1)");
}

// ---------------------------------------------------------------- lumtravic

// A 5 x 5 grid with its middle vertex moved to height h, and one vertex that
// no triangle uses.
CMeshData Bump(double h, CColor color = {192, 192, 192, 77}) {
  auto [v, t] = Grid(4, color);
  // Vertex 12 = 2 + 5 * 2 is the middle of the grid, and its x and y stay as they are.
  v[12].position[2] = h;
  // Appended last, so it takes index 25 and leaves the grid's numbering and triangles untouched.
  v.push_back(At(9, 9, 9, color));
  return CreateMesh(v, t);
}

TEST(ShadeByCurvature, FlatIsZeroRaisedPositiveLoweredNegative) {
  const CVTKFilter filter;
  const CurvatureMesh flat = ShadeByCurvature(Bump(0), filter, {});
  // One value per vertex, the unused one included: 25 + 1.
  ASSERT_EQ(flat.curvature->nTotalItems, 26);
  for (int i = 0; i < 26; ++i) EXPECT_EQ(flat.curvature->fValues[i], 0);

  // The grid faces +z, so a vertex raised along +z lies on the normals' side.
  const CurvatureMesh up = ShadeByCurvature(Bump(0.7), filter, {});
  const CurvatureMesh down = ShadeByCurvature(Bump(-0.7), filter, {});
  const double* u = up.curvature->fValues;
  const double* d = down.curvature->fValues;
  EXPECT_GT(u[12], 0.1);
  EXPECT_LT(d[12], -0.1);
  // The two bumps mirror each other in the plane z = 0, so their curvatures differ in sign only.
  EXPECT_NEAR(u[12], -d[12], 1e-6);
  for (const double* c : {u, d})
    for (int i = 0; i < 26; ++i) {
      EXPECT_GE(c[i], -1);
      EXPECT_LE(c[i], 1);
    }
  EXPECT_EQ(u[25], 0);  // used by no triangle: 0, not 0/0
}

TEST(ShadeByCurvature, ColoursFollowTheDepthAndAlphaIsKept) {
  const CVTKFilter filter;
  const CurvatureMesh flat = ShadeByCurvature(Bump(0), filter, {});
  // Curvature 0 lies halfway between -1 and 1, so at the default depth of 0.25 a colour loses half
  // of that: 192 * (1 - 0.25 * 0.5) = 168. Alpha takes no part.
  for (int i = 0; i < 25; ++i) EXPECT_EQ(flat.mesh.GetVertices()[i].color, (CColor{168, 168, 168, 77}));  // 87.5 %

  // Two ways to leave colours alone: switched off with a depth set, or switched on with a depth of
  // 0.
  const CurvatureMesh off = ShadeByCurvature(Bump(0.7), filter, {false, 0.25});
  const CurvatureMesh none = ShadeByCurvature(Bump(0.7), filter, {true, 0});
  const CurvatureMesh full = ShadeByCurvature(Bump(0.7), filter, {true, 1});
  for (int i = 0; i < 26; ++i) {
    EXPECT_EQ(off.mesh.GetVertices()[i].color, (CColor{192, 192, 192, 77}));
    EXPECT_EQ(none.mesh.GetVertices()[i].color, (CColor{192, 192, 192, 77}));
    // At depth 1 the factor runs from 0 at curvature -1 to 1 at curvature 1. The cast drops the
    // fraction, so rounding in the shading code would fail here; the unused vertex, at 0, gets 96.
    const auto expected = static_cast<unsigned char>(192 * (full.curvature->fValues[i] + 1) / 2);
    EXPECT_EQ(full.mesh.GetVertices()[i].color, (CColor{expected, expected, expected, 77})) << i;
  }
  for (int i = 0; i < 26; ++i) EXPECT_EQ(off.curvature->fValues[i], full.curvature->fValues[i]);  // computed either way
}

TEST(ColorModulation, FromTheStructureValues) {
  // A null pointer stands for an absent field and gives the default, on with depth 0.25. The
  // switch is truncated before it is compared with 0, so 0.5 means off and 2 means on.
  const double zero = 0, half = 0.5, two = 2, depth = 0.6, nan = std::nan("");
  EXPECT_TRUE(ReadColorModulation(nullptr, nullptr).on);
  EXPECT_EQ(ReadColorModulation(nullptr, nullptr).depth, 0.25);
  EXPECT_FALSE(ReadColorModulation(&zero, nullptr).on);
  EXPECT_FALSE(ReadColorModulation(&half, nullptr).on);  // truncated to 0
  EXPECT_TRUE(ReadColorModulation(&two, &depth).on);
  EXPECT_EQ(ReadColorModulation(&two, &depth).depth, 0.6);
  EXPECT_EQ(Failure([&] { ReadColorModulation(&nan, nullptr); }), "The field modulate_color must be a finite number");
  EXPECT_EQ(Failure([&] { ReadColorModulation(nullptr, &nan); }), "The field mod_depth must be a finite number");
}

// ---------------------------------------------------------------- sendorval

TEST(SmoothMesh, NoIterationsKeepsVerticesAndRecomputesNormals) {
  auto [v, t] = Grid(3, {10, 20, 30, 40});
  // Vertex 5 = 1 + 4 * 1 is an inner vertex of the 4 x 4 grid, with neighbours on all sides to
  // pull it back when smoothing runs.
  v[5].position[2] = 0.4;
  const CMeshData input = CreateMesh(v, t);
  CVTKFilter filter;
  // With no iterations the positions must come back exactly equal, which leaves the normals as the
  // only thing computed anew.
  filter.smoothIterations = 0;
  const CMeshData out = SmoothMesh(input, filter);
  ASSERT_EQ(out.GetVertexCount(), input.GetVertexCount());
  ASSERT_EQ(out.GetTriangleCount(), input.GetTriangleCount());
  for (int i = 0; i < out.GetVertexCount(); ++i) {
    const MeshVertex& a = out.GetVertices()[i];
    for (int k = 0; k < 3; ++k) EXPECT_EQ(a.position[k], input.GetVertices()[i].position[k]);
    EXPECT_NEAR(std::hypot(a.normal[0], a.normal[1], a.normal[2]), 1, 1e-6);
    // The grid is wound counter-clockwise seen from +z, and a bump of 0.4 is too gentle to turn a
    // normal downwards.
    EXPECT_GT(a.normal[2], 0);
    EXPECT_EQ(a.color, (CColor{10, 20, 30, 40}));
  }
  filter.smoothIterations = 20;
  const CMeshData smoothed = SmoothMesh(input, filter);
  // The neighbours lie at z = 0, so smoothing has to lower the raised vertex. This relies on
  // smoothing keeping the vertex order.
  EXPECT_LT(smoothed.GetVertices()[5].position[2], 0.4);
}

}  // namespace
