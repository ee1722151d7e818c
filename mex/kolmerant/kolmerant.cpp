// R = kolmerant(T, X, Y): T (M x N) resampled bilinearly at rows X and
// columns Y (1-based, one position per element of T).
#include "BilinearResampling.h"
#include "MexArgs.h"
#include "MexHost.h"

namespace mex = kelvane::mex;

namespace {

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  (void)nlhs;
  if (nrhs < 3) throw mex::Error("kolmerant needs three arguments: T, X, Y.");
  const mxArray* T = prhs[0];
  if (!mex::isRealDouble(T)) throw mex::Error("T must be a real double matrix.");
  const std::size_t n = mex::numElements(T);
  const double* X = mex::doubleData(prhs[1], n, "X must be a real double array with as many elements as T.");
  const double* Y = mex::doubleData(prhs[2], n, "Y must be a real double array with as many elements as T.");
  plhs[0] = mex::newDoubleArray(mex::dimensions(T));
  mex::resampleBilinear(mxGetPr(T), mex::rows(T), mex::columns(T), X, Y, n, mex::doubleData(plhs[0]));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
