// [index, sqDist] = goskaveld(src, dest): for each column of src (3 x M) the
// 1-based column of the nearest column of dest (3 x N) and its squared
// distance, through a lazily built k-d tree. The index is right for any
// finite coordinates; a squared distance beyond the double range is Inf.
#include "KdTree.h"
#include "MexArgs.h"
#include "MexHost.h"

#include <cmath>

namespace mex = kelvane::mex;

namespace {

const double* pointsArg(const mxArray* a, const char* which, const char* classRefusal, const char* rowRefusal) {
  if (!mex::isRealDouble(a) || mex::numDims(a) != 2) throw mex::Error("%s", classRefusal);
  if (mex::rows(a) != 3) throw mex::Error("%s", rowRefusal);
  const double* d = mex::doubleData(a, 0, classRefusal);
  for (std::size_t k = 0; k < mex::numElements(a); ++k)
    if (!std::isfinite(d[k]))
      throw mex::Error("Column %zu of the %s arg holds a coordinate that is not finite.", k / 3 + 1, which);
  return d;
}

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs != 2) throw mex::Error("Two inputs required.");
  if (nlhs < 1 || nlhs > 2) throw mex::Error("One or two outputs required.");
  const double* src = pointsArg(prhs[0], "first", "First arg must be a real 3xM array.",
                                "First arg must be a real 3xM array");
  const double* dest = pointsArg(prhs[1], "second", "Second arg must be a real 3xN array",
                                 "Second arg must be a real 3xN array");
  const std::size_t M = mex::columns(prhs[0]), N = mex::columns(prhs[1]);
  if (N == 0) throw mex::Error("Second arg must hold at least one point.");
  plhs[0] = mex::newDoubleMatrix(1, M);
  double* sqDist = nullptr;
  if (nlhs == 2) {
    plhs[1] = mex::newDoubleMatrix(1, M);
    sqDist = mex::doubleData(plhs[1]);
  }
  mex::nearestDestinations(src, M, dest, N, mex::doubleData(plhs[0]), sqDist);
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
