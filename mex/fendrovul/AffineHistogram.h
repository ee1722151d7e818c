// The kernel of fendrovul and garmuzet: a weighted 256 x 256 joint histogram
// of two uint8 volumes under a 4 x 4 affine matrix.
#pragma once

#include "SampleUint8.h"

namespace kelvane::mex {

// The weight volume is sampled on the target's grid: refused unless it has
// the target's dimensions.
void checkWeightVolume(const Uint8Volume& weights, const Uint8Volume& target);

// The grid spacing from the three skips, in single precision: refused
// ("Invalid skips.") unless each is walkable along the target's dimension.
void gridSpacing(const double skips[3], const Uint8Volume& target, float spacing[3]);

// For every point (x, y, z) of the grid over `target` (jittered when asked),
// its image in `source` is M * (x, y, z, 1) (M column-major); a point whose
// image is inside the source adds weight samp(weights, x, y, z) / 255.
// weights has the target's dimensions; spacing is walkable (GridWalk.h).
// histogram: 256 x 256 doubles, added to.
void affineJointHistogram(const Uint8Volume& target, const Uint8Volume& source, const double matrix[16],
                          const float spacing[3], const Uint8Volume& weights, bool jitter, double* histogram);

}  // namespace kelvane::mex
