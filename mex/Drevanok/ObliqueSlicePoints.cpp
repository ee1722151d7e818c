/*
 * Computes the coordinates of a stack of parallel sample lines, tilted by two angles about a
 * centre point. obliquePointsPerRow fixes the row length n, and obliqueSlicePoints relies on it,
 * so its caller must provide 3 * n * rows doubles.
 */
#include "ObliqueSlicePoints.h"

#include <cmath>

namespace kelvane::mex {

namespace {
double lineLength(const ObliqueSlice& s) { return std::hypot(s.obB[0] - s.obA[0], s.obB[1] - s.obA[1]); }
}  // namespace

std::size_t obliquePointsPerRow(const ObliqueSlice& s) {
  // The points are one unit apart: a line of length 5.7 gets 6 of them.
  return static_cast<std::size_t>(std::trunc(lineLength(s))) + 1;
}

void obliqueSlicePoints(const ObliqueSlice& s, std::size_t rows, double* out) {
  const double len = lineLength(s);
  const std::size_t n = obliquePointsPerRow(s);
  const double ux = (s.obB[0] - s.obA[0]) / len, uy = (s.obB[1] - s.obA[1]) / len;
  const double ca = std::cos(s.aTheta), sa = std::sin(s.aTheta);
  const double cc = std::cos(s.cTheta), sc = std::sin(s.cTheta);
  const double cx = s.sagSize[0] / 2.0, cy = s.sagSize[1] / 2.0;
  const std::size_t block = n * rows;
  double* x = out;
  double* y = out + block;
  double* z = out + 2 * block;
  for (std::size_t row = 0; row < rows; ++row) {
    // d is measured from the pivot plane and z adds curSag back, so with both angles 0 row 0 gives
    // z = -5 whatever curSag is.
    const double d = (static_cast<double>(row) - 5.0) - s.curSag;
    for (std::size_t k = 1; k <= n; ++k) {
      const double p = s.obA[0] + k * ux - cx;
      const double q = s.obA[1] + k * uy - cy;
      *x++ = cx + ca * p - sa * sc * q + sa * cc * d;
      *y++ = cy + cc * q + sc * d;
      *z++ = s.curSag - sa * p - ca * sc * q + ca * cc * d;
    }
  }
}

}  // namespace kelvane::mex
