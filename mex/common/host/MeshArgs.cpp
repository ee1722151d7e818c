/*
 * Reads faces and vertices given as three parallel arrays, with the first array's element count as
 * the reference for the other two.
 */
#include "MeshArgs.h"

#include "MexArgs.h"

namespace kelvane::mex {

std::vector<TriangleFace> faceArgs(const mxArray* f1, const mxArray* f2, const mxArray* f3, std::size_t numVertices) {
  const char* refusal = "F1, F2 and F3 must be real double arrays with as many elements each.";
  const std::size_t count = numElements(f1);
  const double* d1 = doubleData(f1, count, refusal);
  const double* d2 = doubleData(f2, count, refusal);
  const double* d3 = doubleData(f3, count, refusal);
  // doubleData has only refused arrays that are too short; this refuses longer ones, such as 12
  // elements in F2 against 10 in F1.
  if (numElements(f2) != count || numElements(f3) != count) throw Error::verbatim(refusal);
  return readFaces(d1, d2, d3, count, numVertices);
}

VertexPositions vertexArgs(const mxArray* vx, const mxArray* vy, const mxArray* vz) {
  const char* refusal = "Vx, Vy and Vz must be real double arrays with as many elements each.";
  const std::size_t n = numElements(vx);
  VertexPositions v{doubleData(vx, n, refusal), doubleData(vy, n, refusal), doubleData(vz, n, refusal), n};
  // Equal counts let one n serve all three coordinates.
  if (numElements(vy) != n || numElements(vz) != n) throw Error::verbatim(refusal);
  return v;
}

}  // namespace kelvane::mex
