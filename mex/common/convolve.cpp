/*
 * Checks the handler name and both axes, then hands an EdgeWindows object to the shared sweep,
 * which reduces or expands through it. EdgeWindows shifts a window that crosses the border back
 * inside the array and describes the shift by a position code per axis; the named handler turns
 * the two codes into the filter that suits the shifted window. Running out of memory anywhere in
 * the sweep becomes a module error.
 */
#include "convolve.h"

#include <map>
#include <new>
#include <utility>
#include <vector>

#include "MexError.h"
#include "PyramidSweep.h"
#include "edges.h"

namespace kelvane::mex {

namespace {

using detail::Span;
using detail::SweepAxis;

// Windows clamped into the array, weighted by the handler's effective filter.
class EdgeWindows {
 public:
  EdgeWindows(EdgeHandler handler, const double* filt, std::int64_t xf, std::int64_t yf, EdgeMode mode)
      : m_handler(handler), m_filt(filt), m_xf(xf), m_yf(yf), m_mode(mode), m_scratch(xf * yf) {}

  // Windows wholly inside, not touching the first line (position code 0).
  Span inner(const SweepAxis& a) const {
    // A one-tap window never overhangs, so every sample counts as inner. Otherwise origins 0 and
    // size - fsize are left out, because windows touching an edge carry a nonzero code.
    if (a.fsize == 1) return {0, a.count};
    return detail::originSpan(a, 1, a.size - a.fsize - 1);
  }

  // The clamped window's lines; the key is the position code.
  std::int64_t place(const SweepAxis& a, std::size_t i, std::int64_t* index) const {
    // With size 10 and fsize 5, last is 5: origin -2 clamps to 0 with code -3, origin 0 gives -1,
    // origins 1 to 4 give 0, origin 5 gives 1 and origin 7 clamps to 5 with code 3.
    const std::int64_t origin = a.origin(i), last = a.size - a.fsize;
    std::int64_t clamped = origin, code = 0;
    if (a.fsize != 1) {
      if (origin <= 0) {  // also a window touching both edges: the leading rule comes first
        clamped = 0;
        code = origin - 1;
      } else if (origin >= last) {
        clamped = last;
        code = origin - last + 1;
      }
    }
    for (std::int64_t f = 0; f < a.fsize; ++f) index[f] = clamped + f;
    return code;
  }

  std::int64_t innerKey() const { return 0; }

  const double* weights(std::int64_t xcode, std::int64_t ycode, Sweep sweep) {
    if (sweep == Sweep::PerSample) return derive(xcode, ycode, m_scratch);
    // At code (0, 0) the handlers yield the filter unchanged, so it is used directly without a
    // copy.
    if (xcode == 0 && ycode == 0) return m_filt;
    const auto key = std::make_pair(xcode, ycode);
    const auto found = m_cache.find(key);
    if (found != m_cache.end()) return found->second.data();
    const std::size_t size = m_scratch.size();
    // Past the budget the filter goes into the scratch buffer, so the returned pointer holds good
    // only until the next derivation there. Cached filters stay put, as map entries do not move
    // when others are added.
    if (m_cached + size > kCacheBudget) return derive(xcode, ycode, m_scratch);
    m_cached += size;
    std::vector<double>& e = m_cache[key];
    e.resize(size);
    return derive(xcode, ycode, e);
  }

 private:
  // Effective filters kept per code pair, up to this many doubles (8 MiB).
  static constexpr std::size_t kCacheBudget = std::size_t(1) << 20;

  const double* derive(std::int64_t xcode, std::int64_t ycode, std::vector<double>& into) const {
    m_handler(m_filt, m_xf, m_yf, xcode, ycode, into.data(), m_mode);
    return into.data();
  }

  EdgeHandler m_handler;
  // Borrowed, not copied: the filter must outlive this object.
  const double* m_filt;
  std::int64_t m_xf, m_yf;
  EdgeMode m_mode;
  std::vector<double> m_scratch;
  std::map<std::pair<std::int64_t, std::int64_t>, std::vector<double>> m_cache;
  std::size_t m_cached = 0;
};

EdgeHandler handlerNamed(const std::string& edges) {
  const EdgeHandler handler = edge_function(edges);
  if (!handler) throw Error::verbatim(unknownEdgeHandlerText(edges));
  return handler;
}

}  // namespace

void internal_reduce(const double* image, std::size_t xdim, std::size_t ydim, const double* filt, std::size_t xfdim,
                     std::size_t yfdim, const PyramidGrid& grid, double* result, const std::string& edges,
                     Sweep sweep) {
  const EdgeHandler handler = handlerNamed(edges);
  const SweepAxis ax = detail::sweepAxis(xdim, xfdim, grid, 0), ay = detail::sweepAxis(ydim, yfdim, grid, 1);
  detail::checkSweepAxis(ax);
  detail::checkSweepAxis(ay);
  // Comes after the axis checks, so a bad grid is refused even when the filter is empty.
  if (xfdim == 0 || yfdim == 0) {  // no taps: every sum is empty
    std::fill(result, result + ax.count * ay.count, 0.0);
    return;
  }
  try {
    EdgeWindows windows(handler, filt, ax.fsize, ay.fsize, EdgeMode::Reduce);
    detail::sweepReduce(windows, image, ax, ay, result, sweep);
  } catch (const std::bad_alloc&) {
    throw Error("Cannot allocate necessary temporary space");
  }
}

void internal_expand(const double* image, const double* filt, std::size_t xfdim, std::size_t yfdim,
                     const PyramidGrid& grid, double* result, std::size_t xrdim, std::size_t yrdim,
                     const std::string& edges, Sweep sweep) {
  const EdgeHandler handler = handlerNamed(edges);
  // The axes run over the result, not the image, because that is where the filter windows land.
  const SweepAxis ax = detail::sweepAxis(xrdim, xfdim, grid, 0), ay = detail::sweepAxis(yrdim, yfdim, grid, 1);
  detail::checkSweepAxis(ax);
  detail::checkSweepAxis(ay);
  // Expansion adds to the result, so without taps it is left as it was.
  if (xfdim == 0 || yfdim == 0) return;
  try {
    EdgeWindows windows(handler, filt, ax.fsize, ay.fsize, EdgeMode::Expand);
    detail::sweepExpand(windows, image, ax, ay, result, sweep);
  } catch (const std::bad_alloc&) {
    throw Error("Cannot allocate necessary temporary space");
  }
}

}  // namespace kelvane::mex
