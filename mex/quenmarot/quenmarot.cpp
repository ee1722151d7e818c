// [eigVec, eigVal] = quenmarot(tensors): eigenvectors and eigenvalues of every
// tensor of X x Y x Z x 6 [x N] tensor volumes, largest eigenvalue first.
#include "HostReporter.h"
#include "MexArgs.h"
#include "MexHost.h"
#include "TensorEigenVolumes.h"

namespace mex = kelvane::mex;

namespace {

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs != 1) throw mex::Error("One input required.");
  if (nlhs != 2) throw mex::Error("Two outputs required.");
  const mxArray* input = prhs[0];
  const std::size_t nDims = mex::numDims(input);
  // Four dimensions mean a single tensor volume, five a series of them; the dimension count is
  // printed before the error, also when only the element type is wrong.
  if (!mex::isRealDouble(input) || nDims < 4 || nDims > 5) {
    mex::HostReporter().print("%d\n", static_cast<int>(nDims));
    throw mex::Error("Tensor data must be a real XxYxZx6xN array.");
  }
  if (mex::dimension(input, 3) != 6)
    throw mex::Error("Tensor data must be a real XxYxZx6xN array (ie. 6 elements per voxel).");
  const std::size_t x = mex::dimension(input, 0), y = mex::dimension(input, 1), z = mex::dimension(input, 2);
  // A 4-D input relies on this being 1 for the absent fifth dimension.
  const std::size_t volumes = mex::dimension(input, 4);
  // The fourth dimension runs over an eigenvector's components and the fifth over the
  // eigenvectors, matching the kernel's c + 3 * j offset.
  plhs[0] = mex::newDoubleArray({x, y, z, 3, 3, volumes});
  plhs[1] = mex::newDoubleArray({x, y, z, 3, volumes});
  // Column-major storage lets the three spatial dimensions pass as one flat voxel index.
  mex::decomposeTensorVolumes(mxGetPr(input), x * y * z, volumes, mex::doubleData(plhs[0]),
                              mex::doubleData(plhs[1]));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
