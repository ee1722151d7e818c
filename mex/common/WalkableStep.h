// Whether a step moves every coordinate a walk along one dimension of a
// volume can reach: a step below one unit in the last place of the largest
// coordinate is lost to rounding, and a walk (a sampling grid, a fibre) that
// takes it never gets anywhere. Used by the registration grids in single
// precision and by the fibre tracker in double.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>

namespace kelvane::mex {

// True when `step` is finite, positive and at least one unit in the last
// place of the largest coordinate along a dimension of `dim` voxels (at least
// 1): then c + step > c for every c up to it, whatever the rounding ties.
template <class Real>
bool isWalkableSpacing(Real step, std::size_t dim) {
  static_assert(std::is_floating_point_v<Real>, "floating-point steps only");
  if (!(step > Real(0)) || !std::isfinite(step)) return false;
  const Real top = std::fmax(static_cast<Real>(dim), Real(1));
  return step >= std::nextafter(top, std::numeric_limits<Real>::infinity()) - top;
}

}  // namespace kelvane::mex
