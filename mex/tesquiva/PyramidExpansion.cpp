/*
 * Adds an image, spread through a filter, into a result on a finer grid. expandIntoResult runs its
 * size checks first, reads the filter or image from a private copy where padding or shared memory
 * calls for it, and then hands over to the wrapping or the edge-handling kernel. The copies are
 * local vectors, so the Expansion it was given stays unchanged.
 */
#include "PyramidExpansion.h"

#include "MexError.h"
#include "wrap.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <new>

namespace kelvane::mex {

// Needs step > 0 and start >= 0. With start 5, step 2 and dim 3: 5 / 2 = 2, plus 3 is 5, times 2
// is 10.
std::int64_t defaultExpansionStop(std::int64_t start, std::int64_t step, std::size_t dim) {
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const std::uint64_t cells = static_cast<std::uint64_t>(start / step) + dim;
  // Dividing the limit, rather than multiplying first, catches an overflow before it can happen.
  if (cells > static_cast<std::uint64_t>(max / step)) return max;
  return static_cast<std::int64_t>(cells) * step;
}

bool padsEvenFilters(const std::string& edges) {
  return edges == "reflect1" || edges == "extend" || edges == "repeat";
}

std::vector<double> paddedToOdd(const double* filt, std::size_t fdims[2]) {
  const std::size_t xf = fdims[0], yf = fdims[1];
  const std::size_t pxf = xf + (xf % 2 == 0 ? 1 : 0), pyf = yf + (yf % 2 == 0 ? 1 : 0);
  std::vector<double> out(pxf * pyf, 0.0);
  // Goes column by column since the column stride changes from xf to pxf: a 2 x 3 filter becomes 3
  // x 3, and its second column moves from index 2 to 3.
  for (std::size_t y = 0; y < yf; ++y) std::copy(filt + y * xf, filt + (y + 1) * xf, out.begin() + y * pxf);
  fdims[0] = pxf;
  fdims[1] = pyf;
  return out;
}

bool overlaps(const double* a, std::size_t na, const double* b, std::size_t nb) {
  if (na == 0 || nb == 0) return false;
  const std::less<const double*> before;  // a total order even for unrelated arrays
  // Strict on both sides, as the ends are exclusive: ranges that merely touch do not overlap.
  return before(a, b + nb) && before(b, a + na);
}

void requireGridFitsImage(const Expansion& e, const std::size_t rdims[2], Reporter& reporter) {
  const PyramidGrid& grid = e.grid;
  if (grid.count(0) != e.dims[0] || grid.count(1) != e.dims[1]) {
    reporter.print("Im dims: [%zu %zu]\n", e.dims[0], e.dims[1]);
    reporter.print("Start:   [%lld %lld]\n", static_cast<long long>(grid.start[0]),
                   static_cast<long long>(grid.start[1]));
    reporter.print("Step:    [%lld %lld]\n", static_cast<long long>(grid.step[0]),
                   static_cast<long long>(grid.step[1]));
    reporter.print("Stop:    [%lld %lld]\n", static_cast<long long>(grid.stop[0]),
                   static_cast<long long>(grid.stop[1]));
    reporter.print("Res dims: [%zu %zu]\n", rdims[0], rdims[1]);
    throw Error("Image sizes and upsampling args are incompatible!");
  }
}

void expandIntoResult(const Expansion& e, double* result, const std::size_t rdims[2], Reporter& reporter) {
  requireGridFitsImage(e, rdims, reporter);
  const PyramidGrid& grid = e.grid;

  const double* im = e.image;
  const double* filt = e.filter;
  std::size_t fdims[2] = {e.fdims[0], e.fdims[1]};
  std::vector<double> padded, imageCopy, filterCopy;
  try {
    if (padsEvenFilters(e.edges) && (fdims[0] % 2 == 0 || fdims[1] % 2 == 0)) {
      padded = paddedToOdd(filt, fdims);
      filt = padded.data();
    }
  } catch (const std::bad_alloc&) {
    throw Error("Cannot allocate necessary temporary space");
  }
  // Tests the padded sizes: a 4 x 4 filter under reflect1 counts as 5 x 5 and is refused for a 4 x
  // 4 result.
  if (fdims[0] > rdims[0] || fdims[1] > rdims[1]) {
    reporter.print("Filter: [%zu %zu], ", fdims[0], fdims[1]);
    reporter.print("Result: [%zu %zu]\n", rdims[0], rdims[1]);
    throw Error("FILTER dimensions larger than RESULT dimensions.");
  }
  // Added in place, the result may be the image's or the filter's memory.
  const std::size_t nres = rdims[0] * rdims[1], nim = e.dims[0] * e.dims[1], nfilt = fdims[0] * fdims[1];
  if (overlaps(result, nres, im, nim)) {
    imageCopy.assign(im, im + nim);
    im = imageCopy.data();
  }
  if (overlaps(result, nres, filt, nfilt)) {
    filterCopy.assign(filt, filt + nfilt);
    filt = filterCopy.data();
  }

  if (e.edges == "circular")
    internal_wrap_expand(im, filt, fdims[0], fdims[1], grid, result, rdims[0], rdims[1]);
  else
    internal_expand(im, filt, fdims[0], fdims[1], grid, result, rdims[0], rdims[1], e.edges);
}

}  // namespace kelvane::mex
