/*
 * Builds the transform once from params, then hands the shared histogram accumulator two
 * callbacks: one maps a grid point into the source, the other weights each sample 1.
 */
#include "RohdeHistogram.h"

#include "JointHistogram.h"
#include "RohdeTransform.h"

namespace kelvane::mex {

void rohdeJointHistogram(const Uint8Volume& target, const Uint8Volume& source, const double params[15],
                         const float spacing[3], double* histogram) {
  const RohdeTransform<float> transform(params, PhaseEncodeRule::NamedAxisOnly);
  accumulateJointHistogram<float>(
      target, source, spacing, true, [&](float x, float y, float z, float u[3]) { transform.apply(x, y, z, u); },
      [](float, float, float) { return 1.0f; }, histogram);
}

}  // namespace kelvane::mex
