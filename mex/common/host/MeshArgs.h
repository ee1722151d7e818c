// The mesh modules' face and vertex arguments read from the host's arrays,
// and their per-vertex outputs.
#pragma once

#include "TriangleMesh.h"
#include "mex.h"

#include <cstddef>
#include <vector>

namespace kelvane::mex {

// F1, F2, F3: real double arrays of as many elements each; every index in
// 1..numVertices.
std::vector<TriangleFace> faceArgs(const mxArray* f1, const mxArray* f2, const mxArray* f3, std::size_t numVertices);

// Vx, Vy, Vz: real double arrays of as many elements each.
VertexPositions vertexArgs(const mxArray* vx, const mxArray* vy, const mxArray* vz);

}  // namespace kelvane::mex
