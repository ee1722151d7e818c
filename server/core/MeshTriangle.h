// One triangle of a mesh: three 0-based vertex indices in drawing order. A
// mesh holds only triangles whose indices are below its vertex count.
#pragma once

#include <cstdint>

struct MeshTriangle {
  std::uint32_t v[3] = {0, 0, 0};
};

static_assert(sizeof(MeshTriangle) == 12, "triangles are drawn as packed unsigned ints");
