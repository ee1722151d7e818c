// RES = prensolk(IMAGE, LUT, ORIGIN, INCREMENT [, WARNINGS]): every pixel
// through the lookup table LUT, whose entries stand at ORIGIN, ORIGIN +
// INCREMENT, ...; linear between entries, extrapolated beyond them.
#include "HostReporter.h"
#include "LookupTable.h"
#include "MexArgs.h"
#include "MexHost.h"

#include <cmath>

namespace mex = kelvane::mex;

namespace {

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  (void)nlhs;
  if (nrhs < 4) throw mex::Error("requres  at least 4 args.");
  const mxArray* image = prhs[0];
  const double* pixels = mex::doubleData(image, 0, "IMAGE arg must be a real non-sparse matrix.");
  const mxArray* table = prhs[1];
  mex::LookupTable lut;
  lut.entries = mex::doubleData(table, 0, "LUT arg must be a real non-sparse matrix.");
  if (mex::rows(table) != 1 && mex::columns(table) != 1)
    throw mex::Error("Lookup table must be a row or column vector.");
  lut.count = mex::numElements(table);
  if (lut.count < 2) throw mex::Error("Lookup table must have at least two entries.");
  const char* originRefusal = "ORIGIN arg must be a real scalar.";
  lut.origin = mex::realDoubleScalar(prhs[2], originRefusal, originRefusal);
  const char* incrementRefusal = "INCREMENT arg must be a real scalar.";
  lut.increment = mex::realDoubleScalar(prhs[3], incrementRefusal, incrementRefusal);
  bool warnings = true;
  if (nrhs >= 5)  // truncated to an integer; compared as a floating value (NaN is not 0)
    warnings = std::trunc(mex::realDoubleScalar(prhs[4], "WARINGS arg must be a real scalar.",
                                                "WARNINGS arg must be a real scalar.")) != 0.0;

  plhs[0] = mex::newDoubleArray(mex::dimensions(image));
  mex::HostReporter reporter;
  mex::applyLookupTable(pixels, mex::numElements(image), lut, warnings, reporter, mex::doubleData(plhs[0]));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
