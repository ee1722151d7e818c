// warped = sebrando(vol, d1, d2, d3): vol sampled trilinearly at every voxel
// moved back by the displacement (d1, d2, d3); outside, vol's first element.
#include "DisplacementWarp.h"
#include "MexArgs.h"
#include "MexHost.h"

namespace mex = kelvane::mex;

namespace {

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  (void)nlhs;
  // Arguments beyond the fourth are accepted and ignored.
  if (nrhs < 4) throw mex::Error("sebrando needs four arguments: vol, d1, d2, d3.");
  const mxArray* vol = prhs[0];
  if (!mex::isRealDouble(vol)) throw mex::Error("vol must be a real double array.");
  // MATLAB drops trailing singleton dimensions, so a single-slice volume counts as 2-D and is
  // refused.
  if (mex::numDims(vol) != 3) throw mex::Error("vol must be a 3-D array.");
  const std::size_t n = mex::numElements(vol);
  // Only the element count is handed over, not the shape: for a 4 x 5 x 6 volume n is 120, and a
  // 120 x 1 displacement is read in the same linear order.
  const double* d1 = mex::doubleData(prhs[1], n, "d1 must be a real double array with as many elements as vol.");
  const double* d2 = mex::doubleData(prhs[2], n, "d2 must be a real double array with as many elements as vol.");
  const double* d3 = mex::doubleData(prhs[3], n, "d3 must be a real double array with as many elements as vol.");
  const std::size_t dims[3] = {mex::dimension(vol, 0), mex::dimension(vol, 1), mex::dimension(vol, 2)};
  // Allocated only after the argument checks above, with vol's own dimensions, as the kernel
  // writes one value per input voxel.
  plhs[0] = mex::newDoubleArray(mex::dimensions(vol));
  mex::warpByDisplacement(mxGetPr(vol), dims, d1, d2, d3, mex::doubleData(plhs[0]));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
