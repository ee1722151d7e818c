// RES = bulmarest(IMAGE, FILTER [, EDGES [, STEP [, START [, STOP]]]])
// Correlates IMAGE with FILTER and keeps every STEP-th sample from START to
// STOP ([x y], 1-based, inclusive), the filter's overhang at the image's
// edges handled as EDGES names (default "reflect1"; "circular" wraps).
#include "HostReporter.h"
#include "MexArgs.h"
#include "MexHost.h"
#include "convolve.h"
#include "edges.h"
#include "wrap.h"

#include <string>
#include <vector>

namespace mex = kelvane::mex;
using kelvane::Rounding;

namespace {

void gateway(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs < 2) throw mex::Error("requres at least 2 args.");
  const mxArray* image = prhs[0];
  const mxArray* filter = prhs[1];
  if (!mex::isRealDouble(image)) throw mex::Error("IMAGE arg must be a non-sparse double float matrix.");
  if (!mex::isRealDouble(filter)) throw mex::Error("FILTER arg must be non-sparse double float matrix.");
  const std::size_t dims[2] = {mex::rows(image), mex::columns(image)};
  const std::size_t fdims[2] = {mex::rows(filter), mex::columns(filter)};
  if (fdims[0] > dims[0] || fdims[1] > dims[1]) {
    mex::HostReporter().print("Filter: [%zu %zu], Image: [%zu %zu]\n", fdims[0], fdims[1], dims[0], dims[1]);
    throw mex::Error("FILTER dimensions larger than IMAGE dimensions.");
  }
  const std::string edges =
      nrhs > 2 ? mex::stringValue(prhs[2], "EDGES arg must be a string.").substr(0, 14) : std::string("reflect1");

  std::vector<int> step = {1, 1}, start = {1, 1};
  if (nrhs > 3) {
    const char* range = "STEP values must be greater than zero.";
    step = mex::integerElements<int>(prhs[3], 2, Rounding::TowardZero, "STEP arg must be a double float matrix.",
                                     "STEP arg must contain two elements.", range);
    for (int s : step)
      if (s < 1) throw mex::Error::verbatim(range);
  }
  if (nrhs > 4) {
    const char* range = "START values must lie between 1 and the image dimensions.";
    start = mex::integerElements<int>(prhs[4], 2, Rounding::TowardZero, "START arg must be a double float matrix.",
                                      "START arg must contain two elements.", range);
    for (int k = 0; k < 2; ++k)
      if (start[k] < 1 || static_cast<std::size_t>(start[k]) > dims[k]) throw mex::Error::verbatim(range);
  }
  mex::PyramidGrid grid;
  for (int k = 0; k < 2; ++k) {
    grid.start[k] = start[k] - 1;
    grid.step[k] = step[k];
    grid.stop[k] = static_cast<std::int64_t>(dims[k]);
  }
  if (nrhs > 5) {
    const char* range = "STOP values must lie between START and the image dimensions.";
    const std::vector<int> stop = mex::integerElements<int>(
        prhs[5], 2, Rounding::TowardZero, "STOP arg must be double float matrix.", "STOP arg must contain two elements.",
        range);
    for (int k = 0; k < 2; ++k) {
      if (stop[k] < start[k] - 1 || static_cast<std::size_t>(stop[k]) > dims[k]) throw mex::Error::verbatim(range);
      grid.stop[k] = stop[k];
    }
  }
  // An unknown name is refused before anything is made.
  const bool circular = edges == "circular";
  if (!circular && !mex::edge_function(edges)) throw mex::Error::verbatim(mex::unknownEdgeHandlerText(edges));

  plhs[0] = mex::newDoubleArray({grid.count(0), grid.count(1)}, false, "Cannot allocate result matrix");
  const double* im = mxGetPr(image);
  const double* filt = mxGetPr(filter);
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
