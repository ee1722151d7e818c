// H = tembrisk(trgVol, srcVol, xformParams [, sampDensity]): 256 x 256 joint
// histogram of two uint8 volumes, the source moved by the Rohde transform.
// Both volumes are kept between calls: an empty argument reuses the copy, so
// an optimiser passes the volumes once and then only new parameters.
#include "GridWalk.h"
#include "HostReporter.h"
#include "MexArgs.h"
#include "MexHost.h"
#include "RohdeHistogram.h"
#include "StoredArray.h"

#include <cstdint>

namespace mex = kelvane::mex;

namespace {

// Module state from load to unload, freed by the unload hook.
mex::StoredArray<std::uint8_t> g_target;
mex::StoredArray<std::uint8_t> g_source;

void releaseStoredVolumes() {
  g_target.release();
  g_source.release();
}

const char* const kHelp =
    "tembrisk(trgVol, srcVol, xformParams, sampDensity)\n"
    "\n  trgVol, srcVol: uint8 image volumes\n"
    "  xformParams: 1x15 parameter Rohde coordiante tranformation params.\n"
    "     0-2 translations, 3-5 Euler angle rotations, 6-14 warp params, 15 phase-encode direction (1, 2 or 3).\n"
    "     This transforms trgVol coords into srcVol coords.\n"
    "  sampDensity:  vol sample density for each dim (1x3)\n";

bool isVolume(const mxArray* a) { return mxIsUint8(a) && mex::numDims(a) == 3; }

// The volume argument k (0-based) copied into `stored` when given; an empty
// argument keeps the stored copy. Emptiness without a copy is refused earlier.
void storeGiven(const mxArray* a, int k, mex::StoredArray<std::uint8_t>& stored) {
  if (mex::isEmpty(a)) return;
  const auto* values = static_cast<const std::uint8_t*>(mxGetData(a));
  if (!values) throw mex::Error("tembrisk: null ptr for input matrix %d.", k + 1);
  if (!stored.replace(values, mex::numElements(a), mex::dimensions(a))) throw mex::Error("Internal out of memory!");
}

mex::Uint8Volume viewOf(const mex::StoredArray<std::uint8_t>& stored) {
  mex::Uint8Volume v;
  v.data = stored.data();
  for (int k = 0; k < 3; ++k) v.dims[k] = stored.dim(k);
  return v;
}

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::atUnload(releaseStoredVolumes);
  if (nrhs == 0) {
    mex::HostReporter().write(kHelp);
    return;
  }
  if ((nrhs != 3 && nrhs != 4) || nlhs > 1) throw mex::Error("tembrisk needs 3 or 4 arguments.");
  const mxArray* target = prhs[0];
  const mxArray* source = prhs[1];
  if (!mex::isEmpty(target) && !isVolume(target)) throw mex::Error("Arg 1 must be a uint8 XxYxZ array or empty.");
  if (!mex::isEmpty(source) && !isVolume(source)) throw mex::Error("Arg 2 must be a uint8 XxYxZ array or empty.");

  const mxArray* xform = prhs[2];
  const std::size_t nParams = mex::numElements(xform);
  if (!mex::isRealDouble(xform) || (nParams != 15 && nParams != 6))
    throw mex::Error::verbatim(
        "Arg 3 must be a *real* *1x6* or *1x15*  *double* array of tranform params (6 for ridid-body or 14 for "
        "Rohde).");
  double params[15] = {};  // a rigid set leaves the warp and p14 at zero: no warp
  for (std::size_t k = 0; k < nParams; ++k) params[k] = mxGetPr(xform)[k];

  double given[3] = {1, 1, 1};
  if (nrhs == 4) {
    const mxArray* density = prhs[3];
    if (!mex::isRealDouble(density) || mex::numElements(density) != 3) throw mex::Error("Invalid sample density.");
    for (int k = 0; k < 3; ++k) given[k] = mxGetPr(density)[k];
  }
  // The steps must move a coordinate of the target this call walks; without
  // any target the call is refused below, so only the signs are tested here.
  const bool haveTarget = !mex::isEmpty(target) || !g_target.empty();
  std::size_t targetDims[3];
  for (std::size_t k = 0; k < 3; ++k)
    targetDims[k] = mex::isEmpty(target) ? g_target.dim(k) : mex::dimension(target, k);
  float spacing[3];
  const bool validSpacing = haveTarget ? mex::toWalkableSpacing(given, targetDims, spacing)
                                       : given[0] > 0 && given[1] > 0 && given[2] > 0;
  if (!validSpacing) throw mex::Error("Invalid sample density.");

  // Refuse before anything stored changes.
  if (mex::isEmpty(target) && g_target.empty())
    throw mex::Error("Arg 1 is empty, but I have no stored data- please reinitialize.");
  if (mex::isEmpty(source) && g_source.empty())
    throw mex::Error("Arg 2 is empty, but I have no stored data- please reinitialize.");
  storeGiven(target, 0, g_target);
  storeGiven(source, 1, g_source);

  plhs[0] = mex::newDoubleMatrix(256, 256);
  mex::rohdeJointHistogram(viewOf(g_target), viewOf(g_source), params, spacing, mex::doubleData(plhs[0]));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
