// [h, x] = zantribel(A [, Nbins]): histogram of all elements of A in Nbins
// (default 256) equal bins between its extremes, with the bin centres.
#include "EqualWidthHistogramGateway.h"
#include "MexHost.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  kelvane::mex::run([&] {
    kelvane::mex::equalWidthHistogramGateway(nlhs, plhs, nrhs, prhs,
                                             "[h, x] = zantribel(A, <Nbins>);\n"
                                             "    Computes the histogram of a N-dimensional array (A), \n"
                                             "    using Nbins intervals (default = 256). \n");
  });
}
