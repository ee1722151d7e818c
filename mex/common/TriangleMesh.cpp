/*
 * Turns 1-based indices held as doubles into checked 0-based ones, for faces and for neighbour
 * rings, and turns a fractional iteration limit into a whole number of steps. Bad input throws an
 * error that names the offending entry.
 */
#include "TriangleMesh.h"

#include "Conversions.h"
#include "MexError.h"

#include <cmath>
#include <limits>

namespace kelvane::mex {

namespace {

std::size_t faceIndex(const double* f, std::size_t k, std::size_t numVertices, int which) {
  std::size_t v = 0;
  if (!toZeroBasedIndex(f[k], numVertices, &v))
    throw Error("F%d(%zu) = %g is not a vertex index in 1..%zu.", which, k + 1, f[k], numVertices);
  return v;
}

}  // namespace

std::vector<TriangleFace> readFaces(const double* f1, const double* f2, const double* f3, std::size_t count,
                                    std::size_t numVertices) {
  std::vector<TriangleFace> faces(count);
  for (std::size_t k = 0; k < count; ++k)
    faces[k] = {faceIndex(f1, k, numVertices, 1), faceIndex(f2, k, numVertices, 2), faceIndex(f3, k, numVertices, 3)};
  return faces;
}

void VertexRings::appendRing(const double* entries, std::size_t count, std::size_t numVertices) {
  for (std::size_t j = 0; j < count; ++j) {
    std::size_t v = 0;
    // offset starts with one element, so its size is the 1-based number of the vertex whose ring
    // is being added.
    if (!toZeroBasedIndex(entries[j], numVertices, &v))
      throw Error("Ne{%zu}(%zu) = %g is not a vertex index in 1..%zu.", offset.size(), j + 1, entries[j], numVertices);
    vertex.push_back(v);
  }
  // Closes the ring; an empty one repeats the previous offset.
  offset.push_back(vertex.size());
}

std::size_t smoothingSteps(double iterations, const char* name) {
  if (!std::isfinite(iterations)) throw Error("%s must be a finite number.", name);
  if (iterations <= 0) return 0;
  // A limit of 2.3 gives 3 steps, since 0, 1 and 2 done are all below it.
  const double steps = std::ceil(iterations);
  // Beyond size_t no run would end anyway; keep the count representable.
  if (steps >= std::ldexp(1.0, std::numeric_limits<std::size_t>::digits)) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(steps);
}

}  // namespace kelvane::mex
