// tivanorel's vertex normals: each face's normal weighted by the face's
// angle at the vertex, summed and made unit length.
#pragma once

#include "TriangleMesh.h"

#include <vector>

namespace kelvane::mex {

// Writes the unit normals into nx, ny, nz (n each); a vertex in no face gets
// (0, 0, 0). A face (a, b, c) contributes u x v, u the direction from b to
// a and v from a to c, whatever its size. Coordinates whose largest
// magnitude lies outside kGuardedWindow are first scaled by a power of two
// (DoubleRange.h), so that a mesh gives the same normals at any scale.
void angleWeightedNormals(const std::vector<TriangleFace>& faces, const VertexPositions& v, double* nx, double* ny,
                          double* nz);

}  // namespace kelvane::mex
