// Drevanok's kernel: the rotated sample points of an oblique slice.
#pragma once

#include <cstddef>

namespace kelvane::mex {

struct ObliqueSlice {
  double obA[2] = {0, 0};  // the line through the slice, in the sagittal plane
  double obB[2] = {0, 0};
  double aTheta = 0;  // axial rotation
  double cTheta = 0;  // coronal rotation
  double sagSize[2] = {0, 0};
  double curSag = 0;
};

// n = trunc(|obB - obA|) + 1 points along the line, one row of them per
// slice offset i = -5 .. rows - 6; rows is trunc(numSlices) + 10.
std::size_t obliquePointsPerRow(const ObliqueSlice& s);

// out: three blocks of n * rows values (x, then y, then z; rows one after
// the other, the points of a row consecutive): the points rotated by aTheta
// and cTheta about (sagSize(1)/2, sagSize(2)/2, curSag).
void obliqueSlicePoints(const ObliqueSlice& s, std::size_t rows, double* out);

}  // namespace kelvane::mex
