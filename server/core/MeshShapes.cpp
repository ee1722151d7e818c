/*
 * Builds two fixed meshes and returns them by value: a flat grid laid out row by row, and a single
 * triangle whose shared normal is worked out from its corners.
 */
#include "MeshShapes.h"

#include <cmath>

namespace kelvane {

ShapeMesh MakeGridShape() {
  constexpr int kSide = 5;
  ShapeMesh mesh;
  mesh.vertices.reserve(kSide * kSide);
  for (int r = 0; r < kSide; ++r)
    for (int c = 0; c < kSide; ++c)
      mesh.vertices.push_back({{-10.0 + 5 * c, -10.0 + 5 * r, 0.0}, {0, 0, 1}, {160, 160, 160, 200}});
  mesh.triangles.reserve(2 * (kSide - 1) * (kSide - 1));
  for (std::uint32_t r = 0; r + 1 < kSide; ++r)
    for (std::uint32_t c = 0; c + 1 < kSide; ++c) {
      // Vertices were pushed row by row, so r = 1, c = 2 gives b = 7 and the triangles 7, 8, 12
      // and 12, 8, 13. Both run counter-clockwise seen from +z, in line with the stored normal.
      const std::uint32_t b = kSide * r + c;
      mesh.triangles.push_back({b, b + 1, b + kSide});
      mesh.triangles.push_back({b + kSide, b + 1, b + kSide + 1});
    }
  return mesh;
}

ShapeMesh MakeCubeShape() {
  ShapeMesh mesh;
  mesh.vertices = {
      {{0, 20, 0}, {0, 0, 0}, {50, 200, 250, 120}},
      {{-10, -10, 0}, {0, 0, 0}, {250, 20, 170, 200}},
      {{20, 0, 10}, {0, 0, 0}, {200, 250, 30, 50}},
  };
  const double* v0 = mesh.vertices[0].position;
  const double* v1 = mesh.vertices[1].position;
  const double* v2 = mesh.vertices[2].position;
  const double a[3] = {v0[0] - v1[0], v0[1] - v1[1], v0[2] - v1[2]};
  const double b[3] = {v2[0] - v1[0], v2[1] - v1[1], v2[2] - v1[2]};
  // Cross product of the edges (10, 30, 0) and (30, 10, 10): (300, -100, -800), about 860 long, so
  // the division below has a non-zero divisor.
  double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  for (ShapeVertex& v : mesh.vertices)
    for (int i = 0; i < 3; ++i) v.normal[i] = n[i] / length;
  mesh.triangles.push_back({0, 1, 2});
  return mesh;
}

}  // namespace kelvane
