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
#include "convolve.h"
#include "wrap.h"

namespace mex = kelvane::mex;
namespace {

void gateway(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const mex::PyramidInputs in = mex::pyramidInputs(nrhs, prhs);
  const std::size_t* dims = in.dims;
  const std::size_t* fdims = in.fdims;
  if (fdims[0] > dims[0] || fdims[1] > dims[1]) {
    mex::HostReporter().print("Filter: [%zu %zu], Image: [%zu %zu]\n", fdims[0], fdims[1], dims[0], dims[1]);
    throw mex::Error("FILTER dimensions larger than IMAGE dimensions.");
  }
  const std::string edges = mex::pyramidEdges(nrhs, prhs);
  std::vector<int> step = {1, 1}, start = {1, 1};
  if (nrhs > 3)
    step = mex::pyramidPair(prhs[3], "STEP arg must be a double float matrix.", "STEP arg must contain two elements.",
                            "STEP values must be greater than zero.", 1);
  if (nrhs > 4) {
    const char* range = "START values must lie between 1 and the image dimensions.";
    start = mex::pyramidPair(prhs[4], "START arg must be a double float matrix.",
                             "START arg must contain two elements.", range, 1);
    for (int k = 0; k < 2; ++k)
      if (static_cast<std::size_t>(start[k]) > dims[k]) throw mex::Error::verbatim(range);
  }
  mex::PyramidGrid grid;
  for (int k = 0; k < 2; ++k) {
    grid.start[k] = start[k] - 1;
    grid.step[k] = step[k];
    grid.stop[k] = static_cast<std::int64_t>(dims[k]);
  }
  if (nrhs > 5) {
    const char* range = "STOP values must lie between START and the image dimensions.";
    const std::vector<int> stop = mex::pyramidPair(prhs[5], "STOP arg must be double float matrix.",
                                                   "STOP arg must contain two elements.", range, INT_MIN);
    for (int k = 0; k < 2; ++k) {
      if (stop[k] < start[k] - 1 || static_cast<std::size_t>(stop[k]) > dims[k]) throw mex::Error::verbatim(range);
      grid.stop[k] = stop[k];
    }
  }
  // An unknown name is refused before anything is made.
  const bool circular = mex::circularOrKnownEdges(edges);

  plhs[0] = mex::newDoubleArray({grid.count(0), grid.count(1)}, false, "Cannot allocate result matrix");
  const double* im = mxGetPr(in.image);
  const double* filt = mxGetPr(in.filter);
  double* result = mex::doubleData(plhs[0]);
  if (circular)
    mex::internal_wrap_reduce(im, dims[0], dims[1], filt, fdims[0], fdims[1], grid, result);
  else
    mex::internal_reduce(im, dims[0], dims[1], filt, fdims[0], fdims[1], grid, result, edges);
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
