// [index, sqDist] = ferumbalt(A, B): for each column of B (3 x N) the
// 1-based column of the nearest column of A (3 x K) and its squared
// distance, by brute force, capped at 9999999.
#include "BruteForceNearest.h"
#include "MexArgs.h"
#include "MexHost.h"

#include <vector>

namespace mex = kelvane::mex;

namespace {

mxArray* outputColumn(std::size_t n) {
  return mex::newDoubleMatrix(n, 1, "Could not assign output matrices. Out of memory?");
}

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs != 2) throw mex::Error("Two input vectors required.");
  if (nlhs > 2) throw mex::Error("Error! Too many output arguments.");
  const double* A = mex::doubleData(prhs[0], 0, "Argument 1 must be a real double");
  const double* B = mex::doubleData(prhs[1], 0, "Argument 2 must be a real double");
  if (mex::rows(prhs[0]) != 3 || mex::rows(prhs[1]) != 3) throw mex::Error("Both input arguments must have 3 rows");
  const std::size_t K = mex::columns(prhs[0]), N = mex::columns(prhs[1]);
  plhs[0] = outputColumn(N);
  std::vector<double> distances;
  double* sqDist = nullptr;
  if (nlhs == 2) {
    plhs[1] = outputColumn(N);
    sqDist = mex::doubleData(plhs[1]);
  } else {
    distances.resize(N);
    sqDist = distances.data();
  }
  mex::nearestByBruteForce(A, K, B, N, mex::doubleData(plhs[0]), sqDist);
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
