// holbrenik's rings: each vertex's neighbours in the cyclic order of its
// faces, starting at the border of an open fan or at the first face's pair
// of a closed one.
#pragma once

#include "TriangleMesh.h"

#include <cstddef>
#include <vector>

namespace kelvane::mex {

// The rings of vertices 0 .. n - 1. Face (a, b, c) gives a the ordered pair
// (b, c), b the pair (c, a) and c the pair (a, b), in face order. From a
// start pair (the first whose first vertex is no pair's second, else the
// first) the ring follows pairs whose first vertex is its last one; where
// that stops (another fan at a non-manifold vertex) it takes the first
// vertices of unused pairs; every vertex of the pairs appears once.
VertexRings orderedRings(const std::vector<TriangleFace>& faces, std::size_t n);

}  // namespace kelvane::mex
