// T = dorvelast(tensors, coords, voxelSize, [scale], [origin], [derivs])
// Samples a continuous approximation of an X x Y x Z x 6 tensor volume (or
// one of its derivatives) at P points (P x 3, millimetres): a P x 6 result.
// With empty tensors the approximation of the last call is sampled again.
#include "HostReporter.h"
#include "MexArgs.h"
#include "MexHost.h"
#include "TensorApproximation.h"

#include <climits>
#include <cmath>
#include <vector>

namespace mex = kelvane::mex;

namespace {

// A 1 x 3 real double argument, converted to floats; refused with `refusal`.
void readTriple(const mxArray* a, const char* refusal, float out[3]) {
  if (!mex::isRealDouble(a) || !mex::hasShape(a, {1, 3})) throw mex::Error::verbatim(refusal);
  const double* d = mxGetPr(a);
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(d[i]);
}

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::atUnload(mex::resetApproximation);  // a module cleared and loaded again starts without one
  if (nrhs < 3 || nrhs > 6) throw mex::Error("At least three and no more than six inputs required.");
  if (nlhs != 1) throw mex::Error("One output required.");

  const mxArray* tensors = prhs[0];
  const bool newVolume = !mex::isEmpty(tensors);
  if (!mex::isRealDouble(tensors) || (mex::numDims(tensors) != 4 && newVolume))
    throw mex::Error("Tensor data must be a real XxYxZx6 array.");
  int dims[3] = {0, 0, 0};
  if (newVolume) {
    if (mex::dimension(tensors, 3) != 6)
      throw mex::Error("Tensor data must be a real XxYxZx6 array (ie. 6 elements per voxel).");
    for (int a = 0; a < 3; ++a) {
      if (mex::dimension(tensors, a) > static_cast<std::size_t>(INT_MAX))
        throw mex::Error("Tensor dimensions must each fit an int.");
      dims[a] = static_cast<int>(mex::dimension(tensors, a));
    }
  }

  const mxArray* coords = prhs[1];
  if (!mex::isRealDouble(coords) || mex::numDims(coords) != 2 || mex::columns(coords) != 3)
    throw mex::Error("Coord list must be a real 2 dim Nx3 array.");

  const char* voxelText = "Voxel dimensions must be a 1x3 array of doubles.";
  float voxelSize[3];
  readTriple(prhs[2], voxelText, voxelSize);
  for (float v : voxelSize)
    if (!(std::isfinite(v) && v > 0)) throw mex::Error::verbatim(voxelText);

  float scale = 1;
  if (nrhs > 3) {
    const mxArray* s = prhs[3];
    if (!mex::isRealDouble(s) || mex::numElements(s) != 1) throw mex::Error("Scale input must be a scalar.");
    scale = static_cast<float>(mxGetPr(s)[0]);
    if (!(scale > 0 && scale <= 1)) throw mex::Error("Scale input must be in (0, 1].");  // NaN fails too
  }

  float origin[3] = {voxelSize[0] / 2, voxelSize[1] / 2, voxelSize[2] / 2};
  if (nrhs > 4) readTriple(prhs[4], "Origin must be a 1x3 array of doubles.", origin);

  int derivs[3] = {0, 0, 0};
  if (nrhs > 5) {
    const char* derivText = "Derivs must be a 1x3 array of doubles.";
    const mxArray* d = prhs[5];
    if (!mex::isRealDouble(d) || !mex::hasShape(d, {1, 3})) throw mex::Error::verbatim(derivText);
    for (int a = 0; a < 3; ++a) {
      derivs[a] = mex::toInteger<int>(mxGetPr(d)[a], kelvane::Rounding::TowardZero, derivText);
      if (derivs[a] < 0) throw mex::Error::verbatim(derivText);
    }
  }

  if (newVolume) {
    // Six consecutive floats per voxel, voxels in column-major order; the
    // approximation keeps coefficients of its own, this buffer dies here.
    const std::size_t nVox = static_cast<std::size_t>(dims[0]) * dims[1] * dims[2];
    const double* in = mxGetPr(tensors);
    std::vector<float> volume(nVox * 6);
    for (std::size_t v = 0; v < nVox; ++v)
      for (int k = 0; k < 6; ++k) volume[6 * v + k] = static_cast<float>(in[v + nVox * k]);
    mex::InitializeApproximation(volume.data(), dims, scale, voxelSize, origin);
    mex::HostReporter().print("Finished Initialization...\n");
  } else if (!mex::isInitialised()) {
    throw mex::Error("No tensor approximation: pass a tensor volume first.");
  }

  const std::size_t points = mex::rows(coords);
  plhs[0] = mex::newDoubleMatrix(points, 6);
  const double* c = mxGetPr(coords);
  double* out = mex::doubleData(plhs[0]);
  for (std::size_t p = 0; p < points; ++p) {
    const float point[3] = {static_cast<float>(c[p]), static_cast<float>(c[p + points]),
                            static_cast<float>(c[p + 2 * points])};
    float t[6];
    mex::GetTensorAt(point, derivs, t);
    for (int k = 0; k < 6; ++k) out[p + points * k] = t[k];
  }
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
