// RES = tesquiva(IMAGE, FILTER [, EDGES [, STEP [, START [, STOP [, RES]]]]])
// Places IMAGE's samples on every STEP-th position of a finer grid from START
// to STOP ([x y], 1-based) and spreads each through FILTER into the result,
// the filter's overhang at the result's edges handled as EDGES names (default
// "reflect1"; "circular" wraps).
//
// Given RES, the expansion is added into RES. Called without an output it is
// added in place: every variable sharing RES's data (R2 = R before the call)
// changes with it. Called with an output, RES is left as it is and the output
// is RES plus the expansion.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "HostReporter.h"
#include "MexArgs.h"
#include "MexHost.h"
#include "PyramidArgs.h"
#include "PyramidExpansion.h"

namespace mex = kelvane::mex;
namespace {

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const mex::PyramidInputs in = mex::pyramidInputs(nrhs, prhs);
  const std::size_t* dims = in.dims;
  const std::string edges = mex::pyramidEdges(nrhs, prhs);
  std::vector<int> step = {1, 1}, start = {1, 1};
  if (nrhs > 3)
    step = mex::pyramidPair(prhs[3], "STEP arg must be double float matrix.", "STEP arg must contain two elements.",
                            "STEP values must be greater than zero.", 1);
  if (nrhs > 4)
    start = mex::pyramidPair(prhs[4], "START arg must be double float matrix.", "START arg must contain two elements.",
                             "START values must be greater than zero.", 1);
  mex::PyramidGrid grid;
  for (int k = 0; k < 2; ++k) {
    grid.start[k] = start[k] - 1;
    grid.step[k] = step[k];
    grid.stop[k] = mex::defaultExpansionStop(grid.start[k], step[k], dims[k]);
  }
  if (nrhs > 5) {
    const char* range = "STOP values must be greater than START values.";
    const std::vector<int> stop = mex::pyramidPair(prhs[5], "STOP arg must be double float matrix.",
                                                   "STOP arg must contain two elements.", range, INT_MIN);
    for (int k = 0; k < 2; ++k) {
      if (stop[k] < start[k] - 1) throw mex::Error::verbatim(range);
      grid.stop[k] = stop[k];
    }
  }
  // An unknown name is refused before the result is made or RES touched.
  mex::circularOrKnownEdges(edges);

  mex::Expansion e;
  e.image = mxGetPr(in.image);
  e.dims[0] = dims[0];
  e.dims[1] = dims[1];
  e.filter = mxGetPr(in.filter);
  e.fdims[0] = in.fdims[0];
  e.fdims[1] = in.fdims[1];
  e.grid = grid;
  e.edges = edges;
  mex::HostReporter reporter;

  const char* cannotAllocate = "Cannot allocate result matrix";
  std::size_t rdims[2];
  mxArray* output = nullptr;
  double* result = nullptr;
  if (nrhs > 6) {
    const mxArray* res = prhs[6];
    if (!mex::isRealDouble(res)) throw mex::Error("RES arg must be double float matrix.");
    rdims[0] = mex::rows(res);
    rdims[1] = mex::columns(res);
    for (int k = 0; k < 2; ++k)
      if (static_cast<std::uint64_t>(grid.stop[k]) > rdims[k])
        throw mex::Error("STOP values must within image dimensions.");
    // Before the output copy is made.
    mex::requireGridFitsImage(e, rdims, reporter);
    if (nlhs > 0) {
      output = mex::newDoubleArray({rdims[0], rdims[1]}, false, cannotAllocate);
      result = mex::doubleData(output);
      std::copy(mxGetPr(res), mxGetPr(res) + rdims[0] * rdims[1], result);
    } else {
      result = mxGetPr(res);  // added in place
    }
  } else {
    for (int k = 0; k < 2; ++k) rdims[k] = static_cast<std::size_t>(grid.stop[k]);
    // Before the result is made: a grid that cannot hold the image asks for
    // no memory.
    mex::requireGridFitsImage(e, rdims, reporter);
    output = mex::newDoubleArray({rdims[0], rdims[1]}, false, cannotAllocate);
    result = mex::doubleData(output);
  }

  mex::expandIntoResult(e, result, rdims, reporter);
  if (output) plhs[0] = output;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
