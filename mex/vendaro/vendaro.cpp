// inp = vendaro(vol, NxI, NyI, NzI, scaleFac, rot, trans [, badval]): vol
// resampled onto NzI rotated in-plane slices of NyI x NxI, supersampled.
#include "HostReporter.h"
#include "MexArgs.h"
#include "MexHost.h"
#include "RotatedSliceResampling.h"

#include <cmath>

namespace mex = kelvane::mex;

namespace {

const char* const kHelp =
    "inp = vendaro(vol, NxI, NyI, NzI, scaleFac, rot, trans, <badval>)\n"
    "\n  vol: volume anatomy data (3D array)\n"
    "  NxI, NyI, NzI: size of the vendaro\n"
    "  scaleFac: sampling rates (first row: vendaro; second: volume)\n"
    "  rot:  3x3 rotation matrix\n"
    "  trans:  1x3 translation matrix\n"
    "  badval (opt.): returned for points outside volume (default=0)\n";

// Sub-positions per output element, at most.
constexpr double kMaxSubPositions = 1048576.0;  // 2^20

// A fractional size is cut, not rounded: 2.9 gives 2.
std::size_t outputSize(const mxArray* a, const char* name) {
  const double v = *mex::doubleData(a, 1, (std::string(name) + " must be a real double scalar.").c_str());
  return mex::toInteger<std::size_t>(v, kelvane::Rounding::TowardZero,
                                     (std::string(name) + " must be a size of at least 0.").c_str());
}

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  (void)nlhs;
  // A call without arguments prints the help and returns before any output is created.
  if (nrhs == 0) {
    mex::HostReporter().write(kHelp);
    return;
  }
  if (nrhs < 7) throw mex::Error("vendaro needs at least seven arguments.");
  const mxArray* vol = prhs[0];
  if (!mex::isRealDouble(vol)) throw mex::Error("vol must be a real double array.");
  // MATLAB drops trailing dimensions of one, so a volume with a single slice counts as 2-D and is
  // refused here.
  if (mex::numDims(vol) != 3) throw mex::Error("vol must be a 3-D array.");
  mex::RotatedSlices s;
  s.nx = outputSize(prhs[1], "NxI");
  s.ny = outputSize(prhs[2], "NyI");
  s.nz = outputSize(prhs[3], "NzI");
  const mxArray* scaleFac = prhs[4];
  if (!mex::isRealDouble(scaleFac) || !mex::hasShape(scaleFac, {2, 3}))
    throw mex::Error("scaleFac must be a real double 2 x 3 array.");
  for (int k = 0; k < 3; ++k) {
    // The 2 x 3 array is stored by columns, so each axis has its plane rate at 2k and its volume
    // rate right behind it.
    s.planeRates[k] = mxGetPr(scaleFac)[2 * k];
    s.volumeRates[k] = mxGetPr(scaleFac)[2 * k + 1];
    // Both rates end up as divisors or multipliers of coordinates; the negated comparison refuses
    // NaN as well as zero and negative rates.
    for (double rate : {s.planeRates[k], s.volumeRates[k]})
      if (!(rate > 0.0) || !std::isfinite(rate)) throw mex::Error("scaleFac rates must be finite and positive.");
  }
  const mxArray* rot = prhs[5];
  if (!mex::isRealDouble(rot) || !mex::hasShape(rot, {3, 3}))
    throw mex::Error("rot must be a real double 3 x 3 array.");
  // Both sides are column-major, so the elements are copied in order without a transpose.
  for (int k = 0; k < 9; ++k) s.rot[k] = mxGetPr(rot)[k];
  const double* trans = mex::doubleData(prhs[6], 3, "trans must be a real double array of three elements.");
  for (int k = 0; k < 3; ++k) s.trans[k] = trans[k];
  if (nrhs == 8) s.badval = *mex::doubleData(prhs[7], 1, "badval must be a real double scalar.");
  double factors[3];
  mex::supersamplingFactors(s, factors);
  // The product is tested while still a double, before the kernel converts the factors to
  // integers. Factors of 128, 128 and 64 give exactly 2^20 and pass; an infinite product fails.
  if (!(factors[0] * factors[1] * factors[2] <= kMaxSubPositions))
    throw mex::Error("scaleFac asks for more than 2^20 sub-positions per element.");

  const std::size_t dims[3] = {mex::dimension(vol, 0), mex::dimension(vol, 1), mex::dimension(vol, 2)};
  // Rows come first: the kernel fills the output linearly with its ny loop innermost, which
  // matches this order of dimensions.
  plhs[0] = mex::newDoubleArray({s.ny, s.nx, s.nz});
  mex::resampleRotatedSlices(mxGetPr(vol), dims, s, mex::doubleData(plhs[0]));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
