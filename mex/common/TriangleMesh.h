// A triangle mesh as the mesh modules receive it: faces as three arrays of
// 1-based vertex indices (doubles, truncated toward zero) and vertex
// positions as three arrays of coordinates; and the ordered neighbour rings
// that one module makes and another takes.
#pragma once

#include <cstddef>
#include <vector>

namespace kelvane::mex {

// A face's three vertices, 0-based.
struct TriangleFace {
  std::size_t a;
  std::size_t b;
  std::size_t c;
};

// n vertices; vertex i at (x[i], y[i], z[i]).
struct VertexPositions {
  const double* x;
  const double* y;
  const double* z;
  std::size_t n;
};

// Face k joins f1[k], f2[k], f3[k] (k < count); each index is refused, with a
// message naming it (F1(k), F2(k), F3(k)), unless it lies in 1..numVertices.
std::vector<TriangleFace> readFaces(const double* f1, const double* f2, const double* f3, std::size_t count,
                                    std::size_t numVertices);

// One ring of 0-based neighbour indices per vertex: ring i is
// vertex[offset[i]] .. vertex[offset[i + 1] - 1]; an empty ring has no entries.
struct VertexRings {
  std::vector<std::size_t> offset{0};
  std::vector<std::size_t> vertex;

  std::size_t numVertices() const { return offset.size() - 1; }
  std::size_t size(std::size_t i) const { return offset[i + 1] - offset[i]; }
  const std::size_t* begin(std::size_t i) const { return vertex.data() + offset[i]; }

  // Appends the next vertex's ring from `count` 1-based indices (doubles,
  // truncated); each is refused, named as Ne{vertex}(j), unless it lies in
  // 1..numVertices.
  void appendRing(const double* entries, std::size_t count, std::size_t numVertices);
};

// Iteration counts of the smoothing modules: steps run while the number done
// is below `iterations`, so a positive fraction runs one step more than its
// whole part and zero or less runs none. Infinite or NaN counts are refused.
std::size_t smoothingSteps(double iterations, const char* name);

}  // namespace kelvane::mex
