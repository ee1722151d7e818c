// K = sapreltin(a, b, X, Y, Z): X x Y x Z x 6, per discrete Fourier frequency
// the six unique entries of the inverse of the linear-elastic operator.
#include "ElasticOperatorInverse.h"
#include "MexArgs.h"
#include "MexHost.h"

#include <cmath>

namespace mex = kelvane::mex;

namespace {

double realScalar(const mxArray* a, int argument) {
  if (!mex::isRealNumeric(a) || mex::numElements(a) != 1)
    throw mex::Error("Arg %d must be a real numeric scalar.", argument);
  return mxGetScalar(a);
}

// A grid size: truncated, at least 1, checked before any conversion.
std::size_t gridSize(const mxArray* a, int argument) {
  const double v = std::trunc(realScalar(a, argument));
  if (!(v >= 1.0)) throw mex::Error("Arg %d (a grid size) must be at least 1.", argument);
  return mex::toInteger<std::size_t>(v, kelvane::Rounding::TowardZero, "Grid too large.");
}

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  (void)nlhs;
  if (nrhs != 5) throw mex::Error("Five inputs required!");
  const double a = realScalar(prhs[0], 1);
  const double b = realScalar(prhs[1], 2);
  const std::size_t X = gridSize(prhs[2], 3), Y = gridSize(prhs[3], 4), Z = gridSize(prhs[4], 5);
  plhs[0] = mex::newDoubleArray({X, Y, Z, 6}, "Grid too large.");
  mex::elasticOperatorInverse(a, b, X, Y, Z, mex::doubleData(plhs[0]));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
