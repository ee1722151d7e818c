// Y = mulverac(X, f): the mean-removed columns of X projected onto exp(i f k)
// at each frequency of the vector f (k = 0 .. rows(X) - 1), scaled by the
// number of rows and each column's norm: Y is complex, columns(X) x length(f).
#include "ColumnProjection.h"
#include "MexArgs.h"
#include "MexHost.h"

namespace mex = kelvane::mex;

namespace {

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs != 2) throw mex::Error("Two input arguments required!");
  if (nlhs < 1) throw mex::Error("At least one output argument required");
  const mxArray* x = prhs[0];
  const mxArray* f = prhs[1];
  if (mex::isEmpty(x) || mex::isEmpty(f)) throw mex::Error("Input arguments must be nonempty.");
  if (!mxIsDouble(x)) throw mex::Error("Input must be of type double.");
  // Read as full doubles: a sparse X and an f of another class are refused.
  if (mxIsSparse(x)) throw mex::Error("Input must be a full (not sparse) double array.");
  if (!mxIsDouble(f) || mxIsSparse(f)) throw mex::Error("Frequencies must be a full double array.");
  const std::size_t m = mex::rows(x), n = mex::columns(x);
  const std::size_t nf = mex::rows(f) == 1 ? mex::columns(f) : mex::rows(f);
  plhs[0] = mex::newDoubleArray({n, nf}, true, "Allocation of output array failed. Out of memory.");
  mex::projectColumns(mxGetPr(x), m, n, mxGetPr(f), nf, mxGetPr(plhs[0]), mxGetPi(plhs[0]));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
