/*
 * Runs the circular reduce and expand kernels. Both build and check one axis description per
 * direction, deal with an empty filter, then hand a WrapWindows object to the shared sweep, which
 * gets sample indices and weights from it. Reduce takes the axis sizes from the image, expand from
 * the result.
 */
#include "wrap.h"

#include <algorithm>
#include <new>

#include "MexError.h"
#include "PyramidSweep.h"

namespace kelvane::mex {

namespace {

using detail::Span;
using detail::SweepAxis;

// Windows taken modulo the array's size, weighted by the filter itself.
class WrapWindows {
 public:
  explicit WrapWindows(const double* filt) : m_filt(filt) {}

  // Windows that do not wrap.
  Span inner(const SweepAxis& a) const { return detail::originSpan(a, 0, a.size - a.fsize); }

  std::int64_t place(const SweepAxis& a, std::size_t i, std::int64_t* index) const {
    const std::int64_t origin = a.origin(i);
    for (std::int64_t f = 0; f < a.fsize; ++f) {
      // The remainder keeps the sign of its left operand, so a negative one is moved up by one
      // size. With size 5 and origin -2, a filter of 3 reads indices 3, 4 and 0.
      const std::int64_t p = (origin + f) % a.size;
      index[f] = p < 0 ? p + a.size : p;
    }
    return 0;
  }

  // Wrapping changes only the indices, so every window has the same key and the same weights.
  std::int64_t innerKey() const { return 0; }
  const double* weights(std::int64_t, std::int64_t, Sweep) const { return m_filt; }

 private:
  const double* m_filt;
};

constexpr const char* kTableFailure = "INTERNAL_WRAP: Failed to allocate temp array!";

}  // namespace

void internal_wrap_reduce(const double* image, std::size_t xdim, std::size_t ydim, const double* filt,
                          std::size_t xfdim, std::size_t yfdim, const PyramidGrid& grid, double* result, Sweep sweep) {
  const SweepAxis ax = detail::sweepAxis(xdim, xfdim, grid, 0), ay = detail::sweepAxis(ydim, yfdim, grid, 1);
  detail::checkSweepAxis(ax);
  detail::checkSweepAxis(ay);
  if (xfdim == 0 || yfdim == 0) {
    std::fill(result, result + ax.count * ay.count, 0.0);
    return;
  }
  try {
    WrapWindows windows(filt);
    detail::sweepReduce(windows, image, ax, ay, result, sweep);
  } catch (const std::bad_alloc&) {
    throw Error("%s", kTableFailure);
  }
}

void internal_wrap_expand(const double* image, const double* filt, std::size_t xfdim, std::size_t yfdim,
                          const PyramidGrid& grid, double* result, std::size_t xrdim, std::size_t yrdim, Sweep sweep) {
  const SweepAxis ax = detail::sweepAxis(xrdim, xfdim, grid, 0), ay = detail::sweepAxis(yrdim, yfdim, grid, 1);
  detail::checkSweepAxis(ax);
  detail::checkSweepAxis(ay);
  // The kernel adds to the result, so an empty filter leaves it as it was, where reduce must write
  // zeros.
  if (xfdim == 0 || yfdim == 0) return;
  try {
    WrapWindows windows(filt);
    detail::sweepExpand(windows, image, ax, ay, result, sweep);
  } catch (const std::bad_alloc&) {
    throw Error("%s", kTableFailure);
  }
}

}  // namespace kelvane::mex
