// RES = bulmarest(IMAGE, FILTER [, EDGES [, STEP [, START [, STOP]]]])
// Correlates IMAGE with FILTER and keeps every STEP-th sample from START to
// STOP ([x y], 1-based, inclusive), the filter's overhang at the image's
// edges handled as EDGES names (default "reflect1"; "circular" wraps).
#include <climits>
#include <string>
#include <vector>

#include "HostReporter.h"
#include "MexArgs.h"
#include "MexHost.h"
#include "PyramidArgs.h"
#include "PyramidReduction.h"

namespace mex = kelvane::mex;
namespace {

void gateway(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const mex::PyramidInputs in = mex::pyramidInputs(nrhs, prhs);
  mex::HostReporter reporter;
  mex::checkFilterFitsImage(in.dims, in.fdims, reporter);
  const std::string edges = mex::pyramidEdges(nrhs, prhs);
  std::vector<int> step = {1, 1}, start = {1, 1}, stop;
  if (nrhs > 3)
    step = mex::pyramidPair(prhs[3], "STEP arg must be a double float matrix.", "STEP arg must contain two elements.",
                            "STEP values must be greater than zero.", 1);
  const char* startRange = "START values must lie between 1 and the image dimensions.";
  if (nrhs > 4) {
    start = mex::pyramidPair(prhs[4], "START arg must be a double float matrix.", "START arg must contain two elements.",
                             startRange, INT_MIN);
    mex::checkReductionStart(start.data(), in.dims);
  }
  if (nrhs > 5) {
    stop = mex::pyramidPair(prhs[5], "STOP arg must be double float matrix.", "STOP arg must contain two elements.",
                            "STOP values must lie between START and the image dimensions.", INT_MIN);
    mex::checkReductionStop(stop.data(), start.data(), in.dims);
  }
  const mex::PyramidGrid grid =
      mex::reductionGrid(in.dims, step.data(), start.data(), stop.empty() ? nullptr : stop.data());
  // An unknown name is refused before anything is made.
  mex::circularOrKnownEdges(edges);

  plhs[0] = mex::newDoubleArray({grid.count(0), grid.count(1)}, "Cannot allocate result matrix");
  mex::reduceImage(mxGetPr(in.image), in.dims, mxGetPr(in.filter), in.fdims, grid, edges, mex::doubleData(plhs[0]));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
