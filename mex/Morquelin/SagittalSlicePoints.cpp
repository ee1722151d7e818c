/*
 * Rotates each grid point of an A by B slice about the slice centre and stores the coordinates as
 * three consecutive blocks. With both angles 0, element B * i + j is simply (i, j, c).
 */
#include "SagittalSlicePoints.h"

#include <cmath>

namespace kelvane::mex {

void sagittalSlicePoints(std::size_t A, std::size_t B, double aTheta, double cTheta, double c, double* out) {
  const double ca = std::cos(aTheta), sa = std::sin(aTheta);
  const double cc = std::cos(cTheta), sc = std::sin(cTheta);
  // Halving before the conversion keeps the centre on a grid point: A = 5 gives 2, and the centre
  // point maps to itself for any angles.
  const double a2 = static_cast<double>(A / 2), b2 = static_cast<double>(B / 2);
  const std::size_t block = A * B;
  double* x = out;
  double* y = out + block;
  double* z = out + 2 * block;
  for (std::size_t i = 0; i < A; ++i) {
    const double di = static_cast<double>(i);
    for (std::size_t j = 0; j < B; ++j) {
      const double dj = static_cast<double>(j);
      *x++ = a2 + ca * (di - a2) + sa * sc * (b2 - dj);
      *y++ = b2 + cc * (dj - b2);
      *z++ = c + sa * (a2 - di) - ca * sc * (dj - b2);
    }
  }
}

}  // namespace kelvane::mex
