// The registration modules' 256 x 256 joint histogram (column-major doubles:
// row = source value, column = target value) and the walk that fills it.
#pragma once

#include "GridWalk.h"
#include "SampleUint8.h"

#include <cmath>
#include <cstddef>

namespace kelvane::mex {

inline constexpr std::size_t kJointHistogramBins = 256;

// Adds one sample pair: the source value splits its weight between rows
// floor(vs) and floor(vs) + 1 by its fraction (nothing goes past row 255);
// the target value, rounded, picks the column.
template <class T>
void addJointSample(double* histogram, T source, T target, T weight) {
  const T floorSource = std::floor(source);
  const T column = std::floor(target + T(0.5));
  // Interpolated uint8 values lie in [0, 255]; the clamps only guard the
  // indices against a last-bit excess.
  const std::size_t f = floorSource >= 255 ? 255 : static_cast<std::size_t>(floorSource);
  const std::size_t g = column >= 255 ? 255 : static_cast<std::size_t>(column);
  const T fraction = source - floorSource;
  double* cell = histogram + f + kJointHistogramBins * g;
  cell[0] += weight * (1 - fraction);
  if (f <= 254) cell[1] += weight * fraction;
}

// For every grid point p of the target (jittered or exact): map(p, u) gives
// its image u in the source's 1-based coordinates; a point whose image is not
// inside 1 <= u < size (each axis; NaN is outside) is skipped, else the pair
// is added with weight(p).
template <class T, class Map, class Weight>
void accumulateJointHistogram(const Uint8Volume& target, const Uint8Volume& source, const float spacing[3],
                              bool jitter, Map&& map, Weight&& weight, double* histogram) {
  const T sx = static_cast<T>(source.dims[0]), sy = static_cast<T>(source.dims[1]),
          sz = static_cast<T>(source.dims[2]);
  auto visit = [&](float x, float y, float z) {
    T u[3];
    map(x, y, z, u);
    if (!(u[0] >= 1 && u[0] < sx && u[1] >= 1 && u[1] < sy && u[2] >= 1 && u[2] < sz)) return;
    const T vs = sampleUint8<T>(source, u[0], u[1], u[2]);
    const T vt = sampleUint8<T>(target, x, y, z);
    addJointSample<T>(histogram, vs, vt, weight(x, y, z));
  };
  if (jitter)
    walkJitteredGrid(target.dims, spacing, visit);
  else
    walkGrid(target.dims, spacing, visit);
}

}  // namespace kelvane::mex
