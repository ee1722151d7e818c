// rotPts = Morquelin(sagSize, aTheta, cTheta, curSag): the points of sagittal
// slice curSag rotated about its centre, as one column x, y, z.
#include "HostReporter.h"
#include "MexArgs.h"
#include "MexHost.h"
#include "SagittalSlicePoints.h"

#include <cmath>

namespace mex = kelvane::mex;

namespace {

const char* const kHelp =
    "rotPts = Morquelin(sagSize,aTheta,cTheta,curSag)\n"
    "rotates sagittal slice by aTheta in the axial\n"
    "axis and by cTheta in the coronal axis\n";

// A slice side: truncated; zero or negative means no points.
std::size_t sideLength(double v) {
  // This check has to come first: NaN fails t > 0 below and would otherwise pass as an empty side.
  if (!std::isfinite(v)) throw mex::Error("sagSize must hold finite sizes.");
  const double t = std::trunc(v);
  return t > 0 ? mex::toInteger<std::size_t>(t, kelvane::Rounding::TowardZero, "sagSize is too large.") : 0;
}

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  // Too few inputs or no output prints the help and returns normally, before any entry of prhs is
  // read.
  if (nrhs < 4 || nlhs < 1) {
    mex::HostReporter().write(kHelp);
    return;
  }
  const double* sagSize = mex::doubleData(prhs[0], 2, "sagSize must be a real double array of two elements.");
  const double aTheta = *mex::doubleData(prhs[1], 1, "aTheta must be a real double scalar.");
  const double cTheta = *mex::doubleData(prhs[2], 1, "cTheta must be a real double scalar.");
  const double curSag = *mex::doubleData(prhs[3], 1, "curSag must be a real double scalar.");
  // The second element becomes the outer count A and the first the fast-running B: [4 6] gives B =
  // 4, A = 6 and 72 output values.
  const std::size_t A = sideLength(sagSize[1]), B = sideLength(sagSize[0]);
  const char* tooLarge = "sagSize is too large.";
  // The product is checked, factor 3 included, before anything is allocated; the kernel multiplies
  // A * B and 2 * block without a check of its own.
  const std::size_t length = mex::checkedProduct({3, A, B}, tooLarge);

  plhs[0] = mex::newDoubleMatrix(length, 1, tooLarge);
  // The kernel expects c to be an integer value, so a curSag of 12.7 is passed as 12.
  mex::sagittalSlicePoints(A, B, aTheta, cTheta, std::trunc(curSag), mex::doubleData(plhs[0]));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
