// rotPts = Drevanok(obA, obB, aTheta, cTheta, numSlices, sagSize, curSag):
// the sample points of an oblique slice, rotated, as one column x, y, z.
#include "HostReporter.h"
#include "MexArgs.h"
#include "MexHost.h"
#include "ObliqueSlicePoints.h"

#include <cmath>

namespace mex = kelvane::mex;

namespace {

const char* const kHelp =
    "rotPts = Drevanok(obA,obB,aTheta,cTheta,numSlices,sagSize,curSag)\n"
    "rotates Oblique slice by aTheta in the axial\n"
    "axis and by cTheta in the coronal axis about [sagX/2,sagY/2,curSag]\n";

// Reads the first element after the one-element check, which raises the given refusal for other
// input.
double scalarArg(const mxArray* a, const char* refusal) { return *mex::doubleData(a, 1, refusal); }

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  // Fewer than four arguments, or no requested output, prints the help and returns normally; four
  // to six arguments raise an error instead.
  if (nrhs < 4 || nlhs < 1) {
    mex::HostReporter().write(kHelp);
    return;
  }
  if (nrhs < 7) throw mex::Error("Drevanok needs seven arguments.");
  mex::ObliqueSlice s;
  const double* obA = mex::doubleData(prhs[0], 2, "obA must be a real double array of two elements.");
  const double* obB = mex::doubleData(prhs[1], 2, "obB must be a real double array of two elements.");
  s.aTheta = scalarArg(prhs[2], "aTheta must be a real double scalar.");
  s.cTheta = scalarArg(prhs[3], "cTheta must be a real double scalar.");
  const double numSlices = scalarArg(prhs[4], "numSlices must be a real double scalar.");
  const double* sagSize = mex::doubleData(prhs[5], 2, "sagSize must be a real double array of two elements.");
  s.curSag = scalarArg(prhs[6], "curSag must be a real double scalar.");
  // The two-element checks above make both indices valid here.
  for (int k = 0; k < 2; ++k) {
    s.obA[k] = obA[k];
    s.obB[k] = obB[k];
    s.sagSize[k] = sagSize[k];
  }
  // Sizes tested as doubles before they count anything.
  const double len = std::hypot(s.obB[0] - s.obA[0], s.obB[1] - s.obA[1]);
  const char* tooMany = "Too many points for obA, obB and numSlices.";
  // An infinite or NaN coordinate makes the length non-finite, so this one test covers all four
  // values.
  if (!std::isfinite(len)) throw mex::Error("obA and obB must be finite.");
  if (!std::isfinite(numSlices)) throw mex::Error("numSlices must be finite.");
  // The result is dropped: the call is there to refuse a length too large to count before the
  // points per row are worked out. Ends (0,0) and (3,4) give length 5 and a tested count of 6.
  mex::toInteger<std::size_t>(std::trunc(len) + 1, kelvane::Rounding::TowardZero, tooMany);
  // The fraction is cut before ten rows are added: 5.7 gives 15 rows, -9.5 gives 1, and -10 or
  // less gives none and so an empty column.
  const double rowCount = std::trunc(numSlices) + 10;
  const std::size_t rows =
      rowCount > 0 ? mex::toInteger<std::size_t>(rowCount, kelvane::Rounding::TowardZero, tooMany) : 0;
  // Three coordinates per point; the checked product refuses an overflow rather than allocating a
  // wrapped, too small column.
  const std::size_t length = mex::checkedProduct({3, mex::obliquePointsPerRow(s), rows}, tooMany);

  plhs[0] = mex::newDoubleMatrix(length, 1, tooMany);
  mex::obliqueSlicePoints(s, rows, mex::doubleData(plhs[0]));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  // The gateway reports refusals by throwing, so it is run through this wrapper rather than called
  // directly.
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
