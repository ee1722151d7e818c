// [h, x] = histogram(A [, Nbins]): zantribel under its older name.
#include "EqualWidthHistogramGateway.h"
#include "MexHost.h"

// Forwards the arguments unchanged to the shared gateway, along with the usage text under this
// module's name; mex::run wraps the call, so the gateway runs inside it.
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  kelvane::mex::run([&] {
    kelvane::mex::equalWidthHistogramGateway(nlhs, plhs, nrhs, prhs,
                                             "[h, x] = histogram(A, Nbins);\n"
                                             "    Computes the histogram of a N-dimensional array (A), \n"
                                             "    using Nbins intervals. \n");
  });
}
