/*
 * Pins down the exact geometry, colours and index order of two built-in shapes: a flat grid of 25
 * vertices and a single coloured triangle. Both are returned as plain vertex and triangle lists,
 * which the tests compare with values computed from the row and column or written out by hand.
 * Triangle order matters as much as position, because it decides which way a face points.
 */
#include "MeshShapes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(GridShape, VerticesTrianglesAndColours) {
  const auto grid = kelvane::MakeGridShape();
  ASSERT_EQ(grid.vertices.size(), 25u);
  ASSERT_EQ(grid.triangles.size(), 32u);
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) {
      // Vertices run along x first, then y, 5 units apart from -10 to 10. Vertex 6 is thus row 1,
      // column 1, at (-5, -5).
      const auto& v = grid.vertices[5 * r + c];
      EXPECT_EQ(v.position[0], -10 + 5 * c);
      EXPECT_EQ(v.position[1], -10 + 5 * r);
      EXPECT_EQ(v.position[2], 0);
      EXPECT_EQ(v.normal[2], 1);
      EXPECT_EQ(v.color[0], 160);
      EXPECT_EQ(v.color[1], 160);
      EXPECT_EQ(v.color[2], 160);
      EXPECT_EQ(v.color[3], 200);
    }
  EXPECT_EQ(grid.vertices[6].position[0], -5);
  EXPECT_EQ(grid.vertices[6].position[1], -5);
  EXPECT_EQ(grid.triangles[0], (std::array<std::uint32_t, 3>{0, 1, 5}));
  EXPECT_EQ(grid.triangles[1], (std::array<std::uint32_t, 3>{5, 1, 6}));
  // Each of the 4 x 4 squares gives two triangles, hence 32. The last square starts at vertex 18,
  // so its second triangle is {23, 19, 24}.
  EXPECT_EQ(grid.triangles[31], (std::array<std::uint32_t, 3>{23, 19, 24}));
  // Every triangle faces +z, as the normals say.
  for (const auto& t : grid.triangles) {
    const double* a = grid.vertices[t[0]].position;
    const double* b = grid.vertices[t[1]].position;
    const double* c = grid.vertices[t[2]].position;
    // This is the z part of (b - a) x (c - a); for triangle 0 it is 5 * 5 - 0 * 0 = 25.
    EXPECT_GT((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]), 0);
  }
}

TEST(CubeShape, OneTriangleWithSharedUnitNormal) {
  const auto cube = kelvane::MakeCubeShape();
  ASSERT_EQ(cube.vertices.size(), 3u);
  ASSERT_EQ(cube.triangles.size(), 1u);
  EXPECT_EQ(cube.triangles[0], (std::array<std::uint32_t, 3>{0, 1, 2}));
  const double positions[3][3] = {{0, 20, 0}, {-10, -10, 0}, {20, 0, 10}};
  const unsigned char colors[3][4] = {{50, 200, 250, 120}, {250, 20, 170, 200}, {200, 250, 30, 50}};
  for (int i = 0; i < 3; ++i)
    for (int a = 0; a < 4; ++a) {
      if (a < 3) {
        EXPECT_EQ(cube.vertices[i].position[a], positions[i][a]);
      }
      EXPECT_EQ(cube.vertices[i].color[a], colors[i][a]);
    }
  // (v0 - v1) x (v2 - v1) = (300, -100, -800), normalised.
  const double len = std::sqrt(300.0 * 300 + 100 * 100 + 800 * 800);
  // The operand order fixes the sign: (v1 - v0) x (v2 - v0) would give (-300, 100, 800), the
  // opposite direction. The length is about 860.23, so the x part is 300 / 860.23 = 0.3487.
  for (const auto& v : cube.vertices) {
    EXPECT_DOUBLE_EQ(v.normal[0], 300 / len);
    EXPECT_DOUBLE_EQ(v.normal[1], -100 / len);
    EXPECT_DOUBLE_EQ(v.normal[2], -800 / len);
  }
  EXPECT_NEAR(cube.vertices[0].normal[0], 0.3487, 1e-4);
  EXPECT_NEAR(cube.vertices[0].normal[1], -0.1162, 1e-4);
  EXPECT_NEAR(cube.vertices[0].normal[2], -0.9300, 1e-4);
}

}  // namespace
