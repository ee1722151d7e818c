// kesprivan's smoothing: each step moves every vertex against the weighted
// sum of its ring's edge vectors, each neighbour weighted by the two angles
// opposite its edge (the cotangent-like weights of the ring's triangles).
#pragma once

#include "TriangleMesh.h"

#include <cstddef>

namespace kelvane::mex {

// Writes the positions after `steps` steps into x, y, z (n each); rings are
// the ordered one-rings (holbrenik's), cyclic. A vertex with an empty ring
// keeps its position.
void smoothByCurvature(const VertexPositions& in, const VertexRings& rings, std::size_t steps, double lambda,
                       double* x, double* y, double* z);

}  // namespace kelvane::mex
