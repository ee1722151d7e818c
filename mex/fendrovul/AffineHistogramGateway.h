// The gateway of fendrovul and garmuzet, which differ only in the jitter:
// H = module(VG, VF, M, skips, W).
#pragma once

#include "AffineHistogram.h"
#include "MexArgs.h"

namespace kelvane::mex {

namespace detail {

// Argument k (1-based in the messages) as a uint8 volume, or refused.
inline Uint8Volume uint8VolumeArg(const mxArray* a, int k) {
  if (!isRealNumeric(a) || !mxIsUint8(a)) throw Error("Wrong sort of data (%d).", k);
  if (numDims(a) != 3) throw Error("Wrong number of dims (%d).", k);
  Uint8Volume v;
  v.data = static_cast<const std::uint8_t*>(mxGetData(a));
  for (std::size_t d = 0; d < 3; ++d) v.dims[d] = dimension(a, d);
  return v;
}

}  // namespace detail

inline void affineHistogramGateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], bool jitter) {
  if (nrhs != 5 || nlhs > 1) throw Error("Incorrect usage.");
  const Uint8Volume target = detail::uint8VolumeArg(prhs[0], 1);
  const Uint8Volume source = detail::uint8VolumeArg(prhs[1], 2);
  const mxArray* matrix = prhs[2];
  if (!isRealNumeric(matrix) || !mxIsDouble(matrix)) throw Error("Wrong sort of matrix.");
  if (!hasShape(matrix, {4, 4})) throw Error("Matrix must be 4x4.");
  const Uint8Volume weights = detail::uint8VolumeArg(prhs[4], 4);
  checkWeightVolume(weights, target);
  const mxArray* skips = prhs[3];
  if (!isRealDouble(skips) || numElements(skips) != 3) throw Error("Invalid skips.");
  float spacing[3];
  gridSpacing(mxGetPr(skips), target, spacing);

  plhs[0] = newDoubleMatrix(256, 256);
  affineJointHistogram(target, source, mxGetPr(matrix), spacing, weights, jitter, doubleData(plhs[0]));
}

}  // namespace kelvane::mex
