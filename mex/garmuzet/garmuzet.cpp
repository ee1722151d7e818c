// H = garmuzet(VG, VF, M, skips, W): weighted 256 x 256 joint histogram of VG
// against VF under the affine matrix M, sampling the exact grid: fendrovul
// without the jitter.
#include "AffineHistogramGateway.h"
#include "MexHost.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  kelvane::mex::run([&] { kelvane::mex::affineHistogramGateway(nlhs, plhs, nrhs, prhs, false); });
}
