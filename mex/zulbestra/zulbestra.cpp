// RES = zulbestra(IMAGE, FILTER [, STEP]): IMAGE (2-D to 4-D) correlated with
// FILTER over the windows wholly inside it, every STEP-th window kept.
#include "HostReporter.h"
#include "MexArgs.h"
#include "MexHost.h"
#include "ValidCorrelation.h"

#include <cmath>

namespace mex = kelvane::mex;

namespace {

// Fills c from the arguments, then lets outputSize and correlateValid work from it. The kernel
// checks nothing itself, so the filter size, the steps and the number of filter values are settled
// here first.
void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  (void)nlhs;
  if (nrhs < 2) throw mex::Error("requres at least 2 args.");
  const mxArray* image = prhs[0];
  if (!mex::isRealDouble(image)) throw mex::Error("IMAGE arg must be a non-sparse double float matrix.");
  if (mex::numDims(image) < 2 || mex::numDims(image) > 4)
    throw mex::Error::verbatim("\n The IMAGE must have 2-4 dimensions! \n");
  mex::ValidCorrelation c;
  for (std::size_t d = 0; d < 4; ++d) c.image[d] = mex::dimension(image, d);
  const mxArray* filter = prhs[1];
  if (!mex::isRealDouble(filter)) throw mex::Error("FILTER arg must be non-sparse double float matrix.");
  for (std::size_t d = 0; d < 3; ++d) c.filter[d] = mex::dimension(filter, d);
  // This must precede the step limit below, whose subtraction is unsigned and would wrap for a
  // filter larger than the image.
  if (c.filter[0] > c.image[0] || c.filter[1] > c.image[1] || c.filter[2] > c.image[2]) {
    mex::HostReporter().print("Filter: [%zu %zu %zu %zu], Image: [%zu %zu %zu %zu]\n", c.filter[0], c.filter[1],
                              c.filter[2], c.image[3], c.image[0], c.image[1], c.image[2], c.image[3]);
    throw mex::Error("FILTER dimensions larger than IMAGE dimensions.");
  }
  if (nrhs >= 3) {
    const mxArray* step = prhs[2];
    if (!mex::isRealDouble(step)) throw mex::Error("STEP arg must be a double float matrix.");
    if (mex::numElements(step) != 3) throw mex::Error("STEP vector must contain three elements.");
    for (int d = 0; d < 3; ++d) {
      // Fractions are dropped: 2.9 becomes 2, and 0.5 becomes 0, which is refused along with NaN.
      const double s = std::trunc(mxGetPr(step)[d]);
      if (!(s >= 1.0)) throw mex::Error("STEP values must be greater than zero.");
      // Any step past the last window's start keeps the first window alone.
      const std::size_t largest = c.image[d] - c.filter[d] + 1;
      // With an image of 10 and a filter of 3, largest is 8, and (10 + 8 - 3) / 8 leaves 1 window.
      // Comparing as doubles first keeps huge or infinite steps out of the integer conversion.
      c.step[d] = s >= static_cast<double>(largest) ? largest : static_cast<std::size_t>(s);
    }
  }
  const std::size_t needed =
      mex::checkedProduct({c.filter[0], c.filter[1], c.filter[2], c.image[3]}, "FILTER is too large.");
  // Only the number of elements is compared, so surplus filter values are allowed and never read.
  if (mex::numElements(filter) < needed)
    throw mex::Error("FILTER must hold an X x Y x Z filter for each of the IMAGE's %zu volumes.", c.image[3]);

  std::size_t n[4];
  c.outputSize(n);
  plhs[0] = mex::newDoubleArray({n[0], n[1], n[2], n[3]});
  mex::correlateValid(mxGetPr(image), mxGetPr(filter), c, mex::doubleData(plhs[0]));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
