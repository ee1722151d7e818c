// Ne = holbrenik(F1, F2, F3, Vx, Vy, Vz): each vertex's neighbours as an
// L x 1 array in the cyclic order of its faces (an empty cell for a vertex
// in no face). Only the element count of Vx is read.
#include "MeshArgs.h"
#include "MexArgs.h"
#include "MexHost.h"
#include "VertexRingBuilder.h"

#include <vector>

namespace mex = kelvane::mex;

namespace {

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs != 6) throw mex::Error("6 inputs are required.");
  if (nlhs != 1) throw mex::Error("1 output is required");
  const std::size_t n = mex::numElements(prhs[3]);
  const std::vector<mex::TriangleFace> faces = mex::faceArgs(prhs[0], prhs[1], prhs[2], n);
  const mex::VertexRings rings = mex::orderedRings(faces, n);
  plhs[0] = mex::newCellMatrix(n, 1);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t length = rings.size(i);
    if (length == 0) continue;
    mxArray* ring = mex::newDoubleMatrix(length, 1);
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
