// Ne = holbrenik(F1, F2, F3, Vx, Vy, Vz): each vertex's neighbours as an
// L x 1 array in the cyclic order of its faces (an empty cell for a vertex
// in no face). Only the element count of Vx is read: a full numeric array of
// any class; Vy and Vz are not read.
#include "MeshArgs.h"
#include "MexArgs.h"
#include "MexHost.h"
#include "VertexRingBuilder.h"

#include <new>
#include <string>
#include <vector>

namespace mex = kelvane::mex;

namespace {

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs != 6) throw mex::Error("6 inputs are required.");
  if (nlhs != 1) throw mex::Error("1 output is required");
  if (!mxIsNumeric(prhs[3]) || mxIsSparse(prhs[3])) throw mex::Error("Vx must be a full numeric array.");
  const std::size_t n = mex::numElements(prhs[3]);
  const std::vector<mex::TriangleFace> faces = mex::faceArgs(prhs[0], prhs[1], prhs[2], n);
  const std::string outOfMemory =
      "Out of memory for the rings of " + std::to_string(n) + " vertices (the elements of Vx).";
  mex::VertexRings rings;
  try {
    rings = mex::orderedRings(faces, n);
  } catch (const std::bad_alloc&) {
    throw mex::Error::verbatim(outOfMemory);
  }
  plhs[0] = mex::newCellMatrix(n, 1, outOfMemory.c_str());
  mex::InterruptCheck interrupt;
  for (std::size_t i = 0; i < n; ++i) {
    interrupt.add(rings.size(i) + 1);
    const std::size_t length = rings.size(i);
    if (length == 0) continue;
    mxArray* ring = mex::newDoubleMatrix(length, 1, outOfMemory.c_str());
    double* d = mex::doubleData(ring);
    const std::size_t* v = rings.begin(i);
    for (std::size_t j = 0; j < length; ++j) d[j] = static_cast<double>(v[j] + 1);
    mxSetCell(plhs[0], static_cast<mwIndex>(i), ring);
  }
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
