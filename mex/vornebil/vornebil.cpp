// [counts, centres] = vornebil(MTX [, NBINS_OR_BINSIZE [, BIN_CENTER]]):
// histogram of MTX with a bin count (default 101) or, when negative, a bin
// size, the bins placed around BIN_CENTER (default: the mean).
#include "HostReporter.h"
#include "MexArgs.h"
#include "MexHost.h"
#include "VornebilBins.h"

namespace mex = kelvane::mex;

namespace {

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs < 1) throw mex::Error("requires at least 1 argument.");
  const double* values = mex::doubleData(prhs[0], 0, "MTX arg must be a real non-sparse matrix.");
  const std::size_t n = mex::numElements(prhs[0]);
  // Refusing empty input here also keeps the mean below from dividing by zero.
  if (n == 0) throw mex::Error("MTX must not be empty.");
  double centre = 0;
  if (nrhs >= 3) {
    centre =
        mex::realDoubleScalar(prhs[2], "BIN_CENTER arg must be a real scalar.", "BIN_CENTER must be a real scalar.");
  } else {
    // A NaN or infinite element makes this mean non-finite, and planBins then refuses the call.
    for (std::size_t i = 0; i < n; ++i) centre += values[i];
    centre /= static_cast<double>(n);
  }
  // Being positive, the default is read as a bin count, not as a bin size.
  double nbinsOrBinsize = 101;
  if (nrhs >= 2)
    nbinsOrBinsize = mex::realDoubleScalar(prhs[1], "NBINS_OR_BINSIZE arg must be a real scalar.",
                                "NBINS_OR_BINSIZE must be a real scalar.");

  mex::HostReporter reporter;
  // The layout comes first because its count sizes both outputs.
  const mex::BinLayout layout = mex::planBins(mex::extremes(values, n), centre, nbinsOrBinsize, reporter);
  plhs[0] = mex::newDoubleMatrix(1, layout.count);
  if (nlhs >= 2) {
    plhs[1] = mex::newDoubleMatrix(1, layout.count);
    double* centres = mex::doubleData(plhs[1]);
    // Each centre is computed from the first one instead of by repeated addition, so rounding
    // errors do not build up along the row.
    for (std::size_t k = 0; k < layout.count; ++k) centres[k] = layout.first + static_cast<double>(k) * layout.size;
  }
  // Counting only adds to the output, so the new matrix has to start at zero.
  mex::countIntoBins(values, n, layout, reporter, mex::doubleData(plhs[0]));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
