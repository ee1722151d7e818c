// B = kelvane_copy(A): a new double array holding A's elements. The benchmarks'
// floor: the least a module taking an array and returning one of its size costs.
#include <algorithm>

#include "MexArgs.h"
#include "MexHost.h"

namespace mex = kelvane::mex;

void mexFunction(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] {
    if (nrhs != 1 || !mex::isRealDouble(prhs[0])) throw mex::Error("One real double array required.");
    plhs[0] = mex::newDoubleArray(mex::dimensions(prhs[0]), false, mex::kOutOfMemoryText);
    std::copy(mxGetPr(prhs[0]), mxGetPr(prhs[0]) + mex::numElements(prhs[0]), mex::doubleData(plhs[0]));
  });
}
