// samples = pelvimorn(volume, samp [, xformParams [, badValue]]): trilinear
// samples of a uint8 or single volume at 3 x N points, moved first by the
// Rohde transform when one is given. The volume (one copy per class) and the
// points are kept between calls: an empty argument reuses the stored copy.
#include "HostReporter.h"
#include "MexArgs.h"
#include "MexHost.h"
#include "PointSampling.h"
#include "StoredArray.h"

#include <cstdint>
#include <optional>

namespace mex = kelvane::mex;

namespace {

// Module state from load to unload, freed by the unload hook. Each kind of
// volume keeps its own dimensions.
mex::StoredArray<std::uint8_t> g_uint8Volume;
mex::StoredArray<float> g_singleVolume;
mex::StoredArray<double> g_points;

void releaseStored() {
  g_uint8Volume.release();
  g_singleVolume.release();
  g_points.release();
}

const char* const kHelp =
    "pelvimorn(volume,samp,xformParams)\n"
    "\n  volume: uint8 or single-precision image volume\n"
    "  samp:  data points to interpolate (Nx3)\n"
    "  xformParams (optional): 1x15 parameter Rohde coordiante tranformation params.\n"
    "     0-2 translations, 3-5 Euler angle rotations, 6-14 warp params, 15 phase-encode direction (1, 2 or 3).\n";

template <class T>
void storeGiven(const mxArray* a, int argument, mex::StoredArray<T>& stored) {
  if (mex::isEmpty(a)) return;
  const T* values = static_cast<const T*>(mxGetData(a));
  if (!values) throw mex::Error("pelvimorn: null ptr for input matrix %d.", argument);
  if (!stored.replace(values, mex::numElements(a), mex::dimensions(a))) throw mex::Error("Internal out of memory!");
}

template <class T>
const std::size_t* dimsOf(const mex::StoredArray<T>& stored, std::size_t dims[3]) {
  for (std::size_t k = 0; k < 3; ++k) dims[k] = stored.dim(k);
  return dims;
}

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  (void)nlhs;
  mex::atUnload(releaseStored);
  if (nrhs == 0) {
    mex::HostReporter().write(kHelp);
    return;
  }
  if (nrhs == 1) throw mex::Error("pelvimorn needs at least two arguments.");
  const mxArray* volume = prhs[0];
  const mxArray* samp = prhs[1];
  if (!mex::isEmpty(volume) && !((mxIsUint8(volume) || mxIsSingle(volume)) && mex::numDims(volume) == 3))
    throw mex::Error("Arg 1 must be a uint8 or single XxYxZ array or empty.");
  if (!mex::isEmpty(samp) && !(mex::isRealDouble(samp) && mex::numDims(samp) == 2 && mex::rows(samp) == 3))
    throw mex::Error("Arg 2 must be a *real* *3xN*  *double* array of sample points or empty.");
  std::optional<mex::RohdeTransform<double>> transform;
  if (nrhs >= 3 && !mex::isEmpty(prhs[2])) {
    if (!mex::isRealDouble(prhs[2]) || mex::numElements(prhs[2]) != 15)
      throw mex::Error("Arg 3 must be a *real* *1x15*  *double* array of Rohde tranform params.");
    transform.emplace(mxGetPr(prhs[2]), mex::PhaseEncodeRule::YUnlessXOrZ);
  }
  const double badValue = nrhs == 4 ? mex::firstElement(prhs[3], "Arg 4 must be a real scalar.") : 0.0;

  // The class of the first argument, also when empty, picks the kernel.
  const bool uint8Kind = mxIsUint8(volume);
  const bool haveVolume = uint8Kind ? !g_uint8Volume.empty() : !g_singleVolume.empty();
  if (mex::isEmpty(volume) && !haveVolume)
    throw mex::Error("Arg 1 is empty, but I have no stored data- please reinitialize.");
  if (mex::isEmpty(samp) && g_points.empty())
    throw mex::Error("Arg 2  is empty, but I have no stored coordinates- please reinitialize.");
  if (uint8Kind)
    storeGiven(volume, 1, g_uint8Volume);
  else
    storeGiven(volume, 1, g_singleVolume);
  storeGiven(samp, 2, g_points);

  mex::PointSamplingSetup setup;
  setup.points = g_points.data();
  setup.count = g_points.dim(1);
  setup.transform = transform ? &*transform : nullptr;
  std::size_t dims[3];
  if (uint8Kind) {
    plhs[0] = mex::newNumericArray({1, setup.count}, mxUINT8_CLASS);
    mex::samplePoints(g_uint8Volume.data(), dimsOf(g_uint8Volume, dims), setup, mex::uint8BadValue(badValue),
                      static_cast<std::uint8_t*>(mxGetData(plhs[0])));
  } else {
    plhs[0] = mex::newNumericArray({1, setup.count}, mxSINGLE_CLASS);
    mex::samplePoints(g_singleVolume.data(), dimsOf(g_singleVolume, dims), setup, mex::singleBadValue(badValue),
                      static_cast<float*>(mxGetData(plhs[0])));
  }
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
