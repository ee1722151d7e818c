// [Vx, Vy, Vz] = kesprivan(F1, F2, F3, Vx, Vy, Vz, iterations, lambda, Ne):
// curvature-weighted smoothing over the ordered neighbour rings Ne (one cell
// per vertex, as holbrenik makes them). The faces are not read. The iteration
// count is the caller's: it is not capped (see the usage text).
#include "CurvatureSmoothing.h"
#include "HostReporter.h"
#include "MeshArgs.h"
#include "MexArgs.h"
#include "MexHost.h"

namespace mex = kelvane::mex;

namespace {

const char* const kUsage =
    "[Vx, Vy, Vz] = kesprivan(F1, F2, F3, Vx, Vy, Vz, iterations, lambda, Ne)\n"
    "  F1, F2, F3: the faces (not read); Vx, Vy, Vz: vertex positions\n"
    "  iterations: smoothing steps. The count is not capped: each step runs over every\n"
    "     vertex's ring, and the call returns only after the last one (2^31 steps take minutes).\n"
    "  lambda: the step size; Ne: one cell per vertex with its ordered ring (as holbrenik makes them)\n";

mex::VertexRings ringsArg(const mxArray* ne, std::size_t n) {
  if (!mxIsCell(ne) || mex::numElements(ne) != n)
    throw mex::Error("Ne must be a cell array of one ring per vertex (%zu cells).", n);
  mex::VertexRings rings;
  rings.offset.reserve(n + 1);
  for (std::size_t i = 0; i < n; ++i) {
    // A missing cell (MATLAB) or an empty one is an empty ring.
    const mxArray* cell = mxGetCell(ne, static_cast<mwIndex>(i));
    const std::size_t count = cell ? mex::numElements(cell) : 0;
    const double* entries =
        count ? mex::doubleData(cell, count, "Each cell of Ne must be a real double array of vertex indices.") : nullptr;
    rings.appendRing(entries, count, n);
  }
  return rings;
}

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs == 0) mex::HostReporter().write(kUsage);
  if (nrhs != 9) throw mex::Error("9 inputs are required.");
  if (nlhs != 3) throw mex::Error("3 outputs are required");
  const mex::VertexPositions v = mex::vertexArgs(prhs[3], prhs[4], prhs[5]);
  const std::size_t steps = mex::smoothingSteps(
      mex::doubleData(prhs[6], 1, "iterations must be a real double number.")[0], "iterations");
  const double lambda = mex::doubleData(prhs[7], 1, "lambda must be a real double number.")[0];
  const mex::VertexRings rings = ringsArg(prhs[8], v.n);
  for (int k = 0; k < 3; ++k) plhs[k] = mex::newDoubleMatrix(v.n, 1);
  mex::smoothByCurvature(v, rings, steps, lambda, mex::doubleData(plhs[0]), mex::doubleData(plhs[1]),
                         mex::doubleData(plhs[2]));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
