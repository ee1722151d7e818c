/*
 * Turns 1-based sampling bounds into a 0-based grid and hands the image to one of two kernels,
 * chosen by the edge name. The checks report failure by throwing, and reductionGrid does not
 * repeat them, so they have to run first, START before STOP because the STOP test counts on START
 * being at least 1.
 */
#include "PyramidReduction.h"

#include "MexError.h"
#include "wrap.h"

namespace kelvane::mex {

void checkFilterFitsImage(const std::size_t dims[2], const std::size_t fdims[2], Reporter& reporter) {
  if (fdims[0] <= dims[0] && fdims[1] <= dims[1]) return;
  reporter.print("Filter: [%zu %zu], Image: [%zu %zu]\n", fdims[0], fdims[1], dims[0], dims[1]);
  throw Error("FILTER dimensions larger than IMAGE dimensions.");
}

void checkReductionStart(const int start[2], const std::size_t dims[2]) {
  for (int k = 0; k < 2; ++k)
    if (start[k] < 1 || static_cast<std::size_t>(start[k]) > dims[k])
      throw Error("START values must lie between 1 and the image dimensions.");
}

void checkReductionStop(const int stop[2], const int start[2], const std::size_t dims[2]) {
  // START - 1 passes as an empty range, for example start 1 with stop 0; the sign test keeps a
  // stop below 1 out of the unsigned cast.
  for (int k = 0; k < 2; ++k)
    if (stop[k] < start[k] - 1 || (stop[k] > 0 && static_cast<std::size_t>(stop[k]) > dims[k]))
      throw Error("STOP values must lie between START and the image dimensions.");
}

PyramidGrid reductionGrid(const std::size_t dims[2], const int step[2], const int start[2], const int* stop) {
  PyramidGrid grid;
  for (int k = 0; k < 2; ++k) {
    // Only start shifts: 3..7 counted from 1 with both ends included is 2..7 counted from 0 with
    // the end left out.
    grid.start[k] = start[k] - 1;
    grid.step[k] = step[k];
    grid.stop[k] = stop ? stop[k] : static_cast<std::int64_t>(dims[k]);
  }
  return grid;
}

void reduceImage(const double* image, const std::size_t dims[2], const double* filter, const std::size_t fdims[2],
                 const PyramidGrid& grid, const std::string& edges, double* result) {
  if (edges == "circular")
    internal_wrap_reduce(image, dims[0], dims[1], filter, fdims[0], fdims[1], grid, result);
  else
    internal_reduce(image, dims[0], dims[1], filter, fdims[0], fdims[1], grid, result, edges);
}

}  // namespace kelvane::mex
