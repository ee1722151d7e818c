/*
 * Checks the weight volume and the skips, then hands accumulateJointHistogram two callables: one
 * maps a grid point into the source, the other reads its weight.
 */
#include "AffineHistogram.h"

#include "GridWalk.h"
#include "JointHistogram.h"
#include "MexError.h"

namespace kelvane::mex {

void checkWeightVolume(const Uint8Volume& weights, const Uint8Volume& target) {
  for (int d = 0; d < 3; ++d)
    if (weights.dims[d] != target.dims[d]) throw Error("Weight volume must match the first volume's size.");
}

void gridSpacing(const double skips[3], const Uint8Volume& target, float spacing[3]) {
  if (!toWalkableSpacing(skips, target.dims, spacing)) throw Error("Invalid skips.");
}

void affineJointHistogram(const Uint8Volume& target, const Uint8Volume& source, const double matrix[16],
                          const float spacing[3], const Uint8Volume& weights, bool jitter, double* histogram) {
  const double* M = matrix;
  accumulateJointHistogram<double>(
      target, source, spacing, jitter,
      [M](float x, float y, float z, double u[3]) {
        // Row r takes every fourth element: u[0] uses M[0], M[4], M[8] and the translation M[12],
        // so a matrix stored row by row would be applied transposed.
        for (int r = 0; r < 3; ++r) u[r] = M[r] * x + M[4 + r] * y + M[8 + r] * z + M[12 + r];
      },
      [&weights](float x, float y, float z) { return sampleUint8<double>(weights, x, y, z) / 255.0; }, histogram);
}

}  // namespace kelvane::mex
