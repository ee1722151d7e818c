// [Vx, Vy, Vz] = palmerusk(F1, F2, F3, Vx, Vy, Vz, iterations, [lambda sigma]):
// inverse-distance-weighted smoothing of the mesh's vertex positions. The
// iteration count is the caller's: it is not capped (see the usage text).
#include "HostReporter.h"
#include "InverseDistanceSmoothing.h"
#include "MeshArgs.h"
#include "MexArgs.h"
#include "MexHost.h"

#include <vector>

namespace mex = kelvane::mex;

namespace {

const char* const kUsage =
    "[Vx, Vy, Vz] = palmerusk(F1, F2, F3, Vx, Vy, Vz, iterations, [lambda sigma])\n"
    "  F1, F2, F3: 1-based vertex indices of the faces; Vx, Vy, Vz: vertex positions\n"
    "  iterations: smoothing steps. The count is not capped: each step runs over every\n"
    "     face, and the call returns only after the last one (2^31 steps take minutes).\n"
    "  lambda: the step towards the weighted neighbour position; sigma: added to every edge length\n";

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  // There is no return here: a call without arguments prints the usage and then ends in the error
  // below.
  if (nrhs == 0) mex::HostReporter().write(kUsage);
  if (nrhs != 8) throw mex::Error("8 inputs are required.");
  if (nlhs != 3) throw mex::Error("3 outputs are required");
  // Vertices are read before faces because faceArgs needs v.n. The kernel uses the face corners as
  // indices into arrays of that length without testing them again.
  const mex::VertexPositions v = mex::vertexArgs(prhs[3], prhs[4], prhs[5]);
  const std::vector<mex::TriangleFace> faces = mex::faceArgs(prhs[0], prhs[1], prhs[2], v.n);
  mex::InverseDistanceSettings settings;
  settings.steps = mex::smoothingSteps(
      mex::doubleData(prhs[6], 1, "iterations must be a real double number.")[0], "iterations");
  // Order matters in this pair: [0.5 0.01] moves each vertex half way to its weighted mean and
  // adds 0.01 to the edge lengths.
  const double* ls = mex::doubleData(prhs[7], 2, "Input 8 must be a real double array [lambda sigma].");
  settings.lambda = ls[0];
  settings.sigma = ls[1];
  // Outputs are v.n x 1 columns. The kernel first copies the input positions into them and then
  // smooths there, so the caller's arrays stay unchanged.
  for (int k = 0; k < 3; ++k) plhs[k] = mex::newDoubleMatrix(v.n, 1);
  mex::smoothInverseDistance(faces, v, settings, mex::doubleData(plhs[0]), mex::doubleData(plhs[1]),
                             mex::doubleData(plhs[2]));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
