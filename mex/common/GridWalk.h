// The registration modules' sampling grid over a volume of X x Y x Z voxels,
// walked in single precision with 1-based coordinates: z = 1, 1 + sz, ...
// while z < Z - sz; inside it y, then x, the same way (x fastest). The
// jittered walk moves every grid point by the next three jitter offsets
// (x, y, z in turn) times the spacing.
#pragma once

#include "JitterTable.h"
#include "WalkableStep.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace kelvane::mex {

// The grid steps given as doubles, converted to single precision: false
// unless each is walkable along its dimension (NaN, infinite, too large for
// single precision, not positive and too small are all refused).
inline bool toWalkableSpacing(const double given[3], const std::size_t dims[3], float spacing[3]) {
  for (int k = 0; k < 3; ++k) {
    if (!(std::fabs(given[k]) <= std::numeric_limits<float>::max())) return false;
    spacing[k] = static_cast<float>(given[k]);
    if (!isWalkableSpacing(spacing[k], dims[k])) return false;
  }
  return true;
}

// Calls visit(x, y, z) for every grid point. The spacings must be walkable.
template <class Visit>
void walkGrid(const std::size_t dims[3], const float spacing[3], Visit&& visit) {
  const float limitX = static_cast<float>(dims[0]) - spacing[0];
  const float limitY = static_cast<float>(dims[1]) - spacing[1];
  const float limitZ = static_cast<float>(dims[2]) - spacing[2];
  for (float z = 1.0f; z < limitZ; z += spacing[2])
    for (float y = 1.0f; y < limitY; y += spacing[1])
      for (float x = 1.0f; x < limitX; x += spacing[0]) visit(x, y, z);
}

// As walkGrid, each point moved by the jitter: x + next * sx, y + next * sy,
// z + next * sz, with one cursor for the whole walk.
template <class Visit>
void walkJitteredGrid(const std::size_t dims[3], const float spacing[3], Visit&& visit) {
  JitterCursor cursor;
  walkGrid(dims, spacing, [&](float x, float y, float z) {
    const float jx = x + cursor.next() * spacing[0];
    const float jy = y + cursor.next() * spacing[1];
    const float jz = z + cursor.next() * spacing[2];
    visit(jx, jy, jz);
  });
}

}  // namespace kelvane::mex
