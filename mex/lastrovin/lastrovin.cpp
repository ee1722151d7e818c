// [mn, mx] = lastrovin(MTX): the smallest and largest element of MTX, found
// in one pass.
#include "MexArgs.h"
#include "MexHost.h"
#include "MinMax.h"

namespace mex = kelvane::mex;

namespace {

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs != 1) throw mex::Error("requires 1 argument.");
  const double* values = mex::doubleData(prhs[0], 0, "MTX arg must be a real non-sparse matrix.");
  const std::size_t n = mex::numElements(prhs[0]);
  if (n == 0) throw mex::Error("MTX must not be empty.");
  const mex::Extremes e = mex::extremes(values, n);
  // Only the output slots the host gave: plhs has one when nlhs is 0 or 1.
  plhs[0] = mex::newDoubleScalar(e.min);
  if (nlhs >= 2) plhs[1] = mex::newDoubleScalar(e.max);
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
