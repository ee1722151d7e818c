// [Nx, Ny, Nz] = tivanorel(F1, F2, F3, Vx, Vy, Vz): angle-weighted unit
// vertex normals of the mesh.
#include "MeshArgs.h"
#include "MexArgs.h"
#include "MexHost.h"
#include "VertexNormals.h"

#include <vector>

namespace mex = kelvane::mex;

namespace {

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs != 6) throw mex::Error("6 inputs are required.");
  if (nlhs != 3) throw mex::Error("3 outputs are required");
  // The vertices are read before the faces because v.n is what faceArgs is given to check the face
  // indices against.
  const mex::VertexPositions v = mex::vertexArgs(prhs[3], prhs[4], prhs[5]);
  const std::vector<mex::TriangleFace> faces = mex::faceArgs(prhs[0], prhs[1], prhs[2], v.n);
  // All three outputs must exist before the kernel runs, since it writes straight into their data;
  // each is a column with one entry per vertex.
  for (int k = 0; k < 3; ++k) plhs[k] = mex::newDoubleMatrix(v.n, 1);
  mex::angleWeightedNormals(faces, v, mex::doubleData(plhs[0]), mex::doubleData(plhs[1]), mex::doubleData(plhs[2]));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
