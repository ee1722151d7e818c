// [mn, mx] = lastrovin(MTX): the smallest and largest element of MTX, found
// in one pass.
#include "MatrixRange.h"
#include "MexArgs.h"
#include "MexHost.h"

namespace mex = kelvane::mex;

namespace {

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs != 1) throw mex::Error("requires 1 argument.");
  const double* values = mex::doubleData(prhs[0], 0, "MTX arg must be a real non-sparse matrix.");
  const mex::Extremes e = mex::matrixRange(values, mex::numElements(prhs[0]));
  // Only the output slots the host gave: plhs has one when nlhs is 0 or 1.
  plhs[0] = mex::newDoubleScalar(e.min);
  if (nlhs >= 2) plhs[1] = mex::newDoubleScalar(e.max);
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
