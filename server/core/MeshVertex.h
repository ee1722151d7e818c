// One vertex of a mesh: 56 bytes, handed to OpenGL with a stride of 56.
#pragma once

#include "CColor.h"

#include <cstddef>

struct MeshVertex {
  double position[3] = {0, 0, 0};
  double normal[3] = {0, 0, 0};
  CColor color;
  unsigned char padding[4] = {0, 0, 0, 0};  // always zero
};

static_assert(sizeof(MeshVertex) == 56, "MeshVertex is drawn with a stride of 56 bytes");
static_assert(offsetof(MeshVertex, normal) == 24, "normals start at byte 24");
static_assert(offsetof(MeshVertex, color) == 48, "colours start at byte 48");
