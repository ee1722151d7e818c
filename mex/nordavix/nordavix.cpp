// C = nordavix(A, B): the max-times product, C(i, j) = max over r of
// A(r, i) * B(r, j); C is columns(A) x columns(B).
#include "MaxProduct.h"
#include "MexArgs.h"
#include "MexHost.h"

namespace mex = kelvane::mex;

namespace {

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs != 2) throw mex::Error("Exactly two inputs required.");
  if (nlhs > 1) throw mex::Error("Too many outputs.");
  const mxArray* a = prhs[0];
  const mxArray* b = prhs[1];
  for (const mxArray* x : {a, b})
    if (!mex::isRealDouble(x) || mex::numDims(x) != 2)
      throw mex::Error("Inputs must be full, real, double 2D matrices.");
  if (mex::isEmpty(a) || mex::isEmpty(b)) {
    plhs[0] = mex::newDoubleMatrix(0, 0);
    return;
  }
  const std::size_t m = mex::rows(a);
  if (mex::rows(b) != m) throw mex::Error("Number of rows of A and B must be the same.");
  plhs[0] = mex::newDoubleMatrix(mex::columns(a), mex::columns(b));
  mex::maxProduct(mxGetPr(a), m, mex::columns(a), mxGetPr(b), mex::columns(b), mex::doubleData(plhs[0]));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
