// tembrisk's kernel: the 256 x 256 joint histogram of a target volume against
// a source volume seen through the Rohde transform, in single precision.
#pragma once

#include "SampleUint8.h"

namespace kelvane::mex {

// params: p0-p14 (a rigid set is p0-p5 with the rest zero); p14 names the
// warped axis (1-3) or none. spacing: walkable grid steps (GridWalk.h).
// Every point of the jittered grid over the target whose image lies inside
// the source adds weight 1. histogram: 256 x 256 doubles, added to.
void rohdeJointHistogram(const Uint8Volume& target, const Uint8Volume& source, const double params[15],
                         const float spacing[3], double* histogram);

}  // namespace kelvane::mex
