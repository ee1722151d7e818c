// The two small built-in test shapes of the mesh actor ("grid" and "cube"),
// as plain vertex and triangle lists that the actor copies into its arrays.
//
// Free of wxWidgets and OpenGL.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kelvane {

struct ShapeVertex {
  double position[3];
  double normal[3];
  unsigned char color[4];  // R, G, B, A
};

struct ShapeMesh {
  std::vector<ShapeVertex> vertices;
  std::vector<std::array<std::uint32_t, 3>> triangles;
};

// A flat 5 x 5 grid of vertices 5 apart in the plane z = 0, centred on the
// origin, facing +z, translucent grey; 32 triangles.
ShapeMesh MakeGridShape();

// One triangle with a different colour and alpha at each corner.
ShapeMesh MakeCubeShape();

}  // namespace kelvane
