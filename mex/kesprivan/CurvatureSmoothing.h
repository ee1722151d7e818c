// kesprivan's smoothing: each step moves every vertex against the weighted
// sum of its ring's edge vectors, each neighbour weighted by the two angles
// opposite its edge (the cotangent-like weights of the ring's triangles).
#pragma once

#include "TriangleMesh.h"

#include <cstddef>

namespace kelvane::mex {

// Writes the positions after `steps` steps into x, y, z (n each); rings are
// the ordered one-rings (holbrenik's), cyclic. A vertex with an empty ring
// keeps its position. Positions whose largest magnitude lies outside
// kGuardedWindow are smoothed scaled by a power of two (DoubleRange.h), so a
// mesh gives the same result at any scale; a result of finite positions that
// is not finite throws Error "The smoothed vertex positions are not
// representable as finite doubles.".
void smoothByCurvature(const VertexPositions& in, const VertexRings& rings, std::size_t steps, double lambda,
                       double* x, double* y, double* z);

}  // namespace kelvane::mex
