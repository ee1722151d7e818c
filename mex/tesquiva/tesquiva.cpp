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
#include <cstring>
#include <functional>
#include <limits>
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

// (start / step + dim) * step, saturated: a size too large to allocate, never a wrapped one.
std::int64_t defaultStop(std::int64_t start, std::int64_t step, std::size_t dim) {
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const std::uint64_t cells = static_cast<std::uint64_t>(start / step) + dim;
  if (cells > static_cast<std::uint64_t>(max / step)) return max;
  return static_cast<std::int64_t>(cells) * step;
}

bool overlaps(const double* a, std::size_t na, const double* b, std::size_t nb) {
  if (na == 0 || nb == 0) return false;
  const std::less<const double*> before;
  return before(a, b + nb) && before(b, a + na);
}

// The even-sized filter of the rules that need a centre tap, padded with a
// zero line after the last row and/or column; taps keep their indices.
std::vector<double> paddedToOdd(const double* filt, std::size_t xf, std::size_t yf, std::size_t* pxf,
                                std::size_t* pyf) {
  *pxf = xf + (xf % 2 == 0 ? 1 : 0);
  *pyf = yf + (yf % 2 == 0 ? 1 : 0);
  std::vector<double> out(*pxf * *pyf, 0.0);
  for (std::size_t y = 0; y < yf; ++y) std::copy(filt + y * xf, filt + (y + 1) * xf, out.begin() + y * *pxf);
  return out;
}

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const mex::PyramidInputs in = mex::pyramidInputs(nrhs, prhs);
  const std::size_t* dims = in.dims;
  std::size_t fdims[2] = {in.fdims[0], in.fdims[1]};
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
    grid.stop[k] = defaultStop(grid.start[k], step[k], dims[k]);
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
  const bool circular = mex::circularOrKnownEdges(edges);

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
    if (nlhs > 0) {
      output = mex::newDoubleArray({rdims[0], rdims[1]}, false, cannotAllocate);
      result = mex::doubleData(output);
      std::copy(mxGetPr(res), mxGetPr(res) + rdims[0] * rdims[1], result);
    } else {
      result = mxGetPr(res);  // added in place
    }
  } else {
    for (int k = 0; k < 2; ++k) rdims[k] = static_cast<std::size_t>(grid.stop[k]);
    output = mex::newDoubleArray({rdims[0], rdims[1]}, false, cannotAllocate);
    result = mex::doubleData(output);
  }

  if (grid.count(0) != dims[0] || grid.count(1) != dims[1]) {
    mex::HostReporter out;
    out.print("Im dims: [%zu %zu]\n", dims[0], dims[1]);
    out.print("Start:   [%lld %lld]\n", static_cast<long long>(grid.start[0]), static_cast<long long>(grid.start[1]));
    out.print("Step:    [%d %d]\n", step[0], step[1]);
    out.print("Stop:    [%lld %lld]\n", static_cast<long long>(grid.stop[0]), static_cast<long long>(grid.stop[1]));
    out.print("Res dims: [%zu %zu]\n", rdims[0], rdims[1]);
    throw mex::Error("Image sizes and upsampling args are incompatible!");
  }

  const double* im = mxGetPr(in.image);
  const double* filt = mxGetPr(in.filter);
  std::vector<double> padded, imageCopy, filterCopy;
  try {
    if ((edges == "reflect1" || edges == "extend" || edges == "repeat") && (fdims[0] % 2 == 0 || fdims[1] % 2 == 0)) {
      padded = paddedToOdd(filt, fdims[0], fdims[1], &fdims[0], &fdims[1]);
      filt = padded.data();
    }
  } catch (const std::bad_alloc&) {
    throw mex::Error("Cannot allocate necessary temporary space");
  }
  if (fdims[0] > rdims[0] || fdims[1] > rdims[1]) {
    mex::HostReporter out;
    out.print("Filter: [%zu %zu], ", fdims[0], fdims[1]);
    out.print("Result: [%zu %zu]\n", rdims[0], rdims[1]);
    throw mex::Error("FILTER dimensions larger than RESULT dimensions.");
  }
  // Written in place, RES may share its data with IMAGE or FILTER: read those from copies.
  const std::size_t nres = rdims[0] * rdims[1], nim = dims[0] * dims[1], nfilt = fdims[0] * fdims[1];
  if (overlaps(result, nres, im, nim)) {
    imageCopy.assign(im, im + nim);
    im = imageCopy.data();
  }
  if (overlaps(result, nres, filt, nfilt)) {
    filterCopy.assign(filt, filt + nfilt);
    filt = filterCopy.data();
  }

  if (circular)
    mex::internal_wrap_expand(im, filt, fdims[0], fdims[1], grid, result, rdims[0], rdims[1]);
  else
    mex::internal_expand(im, filt, fdims[0], fdims[1], grid, result, rdims[0], rdims[1], edges);
  if (output) plhs[0] = output;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
