// fibers = yestrumal(dt6, seeds, voxelSize, algorithm, interp, stepSize,
//                    faThreshold, angleThreshold, puncture, [lengths], [xform])
// Streamline tracking from every seed (3 x N, 0-based voxel coordinates)
// through an X x Y x Z x 6 tensor volume; an N x 1 cell of 3 x K fibres.
#include "FiberTracker.h"
#include "HostReporter.h"
#include "MexArgs.h"
#include "MexHost.h"
#include "WalkableStep.h"

#include <algorithm>
#include <cmath>

namespace mex = kelvane::mex;

namespace {

bool isRealDoubleScalar(const mxArray* a) { return mex::isRealDouble(a) && mex::hasShape(a, {1, 1}); }

bool isPositiveFinite(double v) { return std::isfinite(v) && v > 0; }

// Arguments 4 to 9: a real double 1 x 1 with the given message.
double realScalar(const mxArray* a, const char* refusal) {
  if (!isRealDoubleScalar(a)) throw mex::Error::verbatim(refusal);
  return mex::firstElement(a, refusal);
}

// Checks the arguments one after another into settings, then tracks and fills one cell per seed.
// The order matters: the step test needs the voxel size already stored, and the sampler is built
// only once dt6 is known to hold six components. Every argument is checked before plhs[0] is set.
void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::HostReporter reporter;
  if (nrhs < 9 || nrhs > 11) throw mex::Error("9-11 inputs required.");
  if (nlhs != 1) throw mex::Error("Exactly one output required.");

  const mxArray* dt6 = prhs[0];
  if (!mex::isRealDouble(dt6) || mex::numDims(dt6) != 4)
    throw mex::Error("Arg 1 must be a real XxYxZx6 array (not real|double|dims).");

  const mxArray* seeds = prhs[1];
  if (!mex::isRealDouble(seeds) || mex::numDims(seeds) != 2 || mex::rows(seeds) != 3)
    throw mex::Error("Arg 2 must be a *real* *3xN*  *double* array of seed points.");

  const mxArray* vox = prhs[2];
  mex::TrackingSettings settings;
  {
    bool ok = mex::isRealDouble(vox) && mex::hasShape(vox, {3, 1});
    if (ok) {
      const double* v = mxGetPr(vox);
      // A voxel size along which a step of 1 mm could not move a point (or
      // would be infinite) is the voxel size's fault, not the step's.
      for (int i = 0; i < 3; ++i) {
        settings.voxelSize[i] = v[i];
        // The spacing tested is the length of 1 mm in voxels: a voxel size of 2 gives 0.5.
        // isPositiveFinite stands before the division, so a size of zero is never divided by.
        ok = ok && isPositiveFinite(v[i]) && mex::isWalkableSpacing(1.0 / v[i], mex::dimension(dt6, i));
      }
    }
    if (!ok) {
      reporter.print("dims = %d, rows = %d\n", static_cast<int>(mex::numDims(vox)), static_cast<int>(mex::rows(vox)));
      throw mex::Error("Arg 3 must be a *real* 3x1 *double* array specifying the voxel size (in mm).");
    }
  }

  const char* algorithmText =
      "Arg 4 must be a scalar specifying the algorithm type (0 for STT_EULER, 1 for STT_RK4, 2 for TL_EULER, 3 for "
      "TL_RK4).";
  if (!mxIsNumeric(prhs[3]) || !mex::hasShape(prhs[3], {1, 1})) throw mex::Error::verbatim(algorithmText);
  const double algorithm = mex::firstElement(prhs[3], algorithmText);
  if (!(algorithm >= 0 && algorithm <= 3)) throw mex::Error::verbatim(algorithmText);  // NaN fails too
  // The range was tested before rounding, so 3.2 is refused although it would round to 3, while
  // 2.5 becomes 3 (TL_RK4). What is left rounds to 0, 1, 2 or 3, so the cast yields one of the
  // four enumerators.
  settings.algorithm = static_cast<mex::DTITractAlgorithm>(
      mex::toInteger<int>(algorithm, kelvane::Rounding::HalfAwayFromZero, algorithmText));

  const char* interpText = "Arg 5 must be a scalar specifying the interpolation type (0 for NN, 1 for linear).";
  if (!mxIsNumeric(prhs[4]) || !mex::hasShape(prhs[4], {1, 1})) throw mex::Error::verbatim(interpText);
  const double interp = mex::firstElement(prhs[4], interpText);
  // Unlike the algorithm, nothing is rounded here: 0.5 is refused, and so is NaN, which differs
  // from both values.
  if (interp != 0 && interp != 1) throw mex::Error::verbatim(interpText);
  settings.interp = interp == 0 ? mex::NEAREST_NEIGHBOUR : mex::TRILINEAR;

  const char* stepText = "Arg 6 must be a real scalar specifying the step size in mm (eg. 1.0).";
  settings.stepSize = realScalar(prhs[5], stepText);
  // A step too small to move a point within the volume is refused like one
  // that is not positive: its fibres would only pile up points.
  const std::size_t dims[3] = {mex::dimension(dt6, 0), mex::dimension(dt6, 1), mex::dimension(dt6, 2)};
  if (!isPositiveFinite(settings.stepSize) || !mex::movesWithinVolume(settings, dims))
    throw mex::Error::verbatim(stepText);
  settings.faThreshold = realScalar(prhs[6], "Arg 7 must be a real scalar specifying the FA threshold (eg. 0.15).");
  settings.angleThreshold =
      realScalar(prhs[7], "Arg 8 must be a real scalar specifying the angle threshold in degrees (eg. 45.0).");
  settings.puncture = realScalar(
      prhs[8], "Arg 9 must be a real scalar specifying the puncture threshold (for TensorLines only, eg. 0.20).");

  if (nrhs > 9) {
    const char* lengthsText =
        "Arg 10 must be a real scalar specifying the minimum fiber length or a 1x2 specifying the minimum and "
        "maximum fiber lengths in mm (eg. [20.0 100.0]).";
    const mxArray* lengths = prhs[9];
    if (!mex::isRealDouble(lengths) || mex::numDims(lengths) != 2 || mex::isEmpty(lengths))
      throw mex::Error::verbatim(lengthsText);
    const double* l = mxGetPr(lengths);
    settings.minLength = l[0];
    // Elements are taken in column-major order, so a 1 x 2 and a 2 x 1 both give the minimum and
    // then the maximum, and further elements are ignored. A single value leaves the maximum at 0,
    // meaning none.
    settings.maxLength = (mex::rows(lengths) >= 2 || mex::columns(lengths) >= 2) ? l[1] : 0;
    // Only NaN is refused. An infinite minimum passes and accepts no fibre; an infinite maximum
    // passes and saturates the step limit.
    if (std::isnan(settings.minLength) || std::isnan(settings.maxLength)) throw mex::Error::verbatim(lengthsText);
  }
  if (nrhs > 10) {
    const mxArray* xform = prhs[10];
    if (!mex::isRealDouble(xform) || !mex::hasShape(xform, {4, 4}))
      throw mex::Error("Arg 11 must be a 4x4 Affine transform matrix to be applied to each fiber coord.");
    // Borrowed from the caller's matrix, not copied, and needed only while this call runs.
    settings.xform = mxGetPr(xform);
  }
  // The sampler reads six components per voxel without knowing the length of the array, so any
  // other fourth dimension must stop here.
  if (mex::dimension(dt6, 3) != 6) throw mex::Error("First arg must be a real XxYxZx6 array (dim(4) not 6).");

  const mex::TensorSampler volume(mxGetPr(dt6), dims[0], dims[1], dims[2]);
  const std::size_t nSeeds = mex::columns(seeds);
  plhs[0] = mex::newCellMatrix(nSeeds, 1);
  mxArray* fibers = plhs[0];
  // Each fibre arrives with the index of its seed, so cell i belongs to seed column i even when
  // earlier fibres were not accepted; their cells stay as newCellMatrix left them.
  mex::trackSeeds(volume, mxGetPr(seeds), nSeeds, settings, reporter,
                  [&](std::size_t seed, const std::vector<double>& points) {
                    // There are three coordinates per point, so 30 values make a 3 x 10 matrix.
                    mxArray* fiber = mex::newDoubleMatrix(3, points.size() / 3);
                    std::copy(points.begin(), points.end(), mex::doubleData(fiber));
                    // The cell takes over the array here, so it must not be freed separately
                    // afterwards.
                    mxSetCell(fibers, static_cast<mwIndex>(seed), fiber);
                  });
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
