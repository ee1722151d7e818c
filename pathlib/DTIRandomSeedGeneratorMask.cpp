/*
 * A listed voxel serves as the lower corner, and each axis adds its own uniform draw to it.
 */
#include "DTIRandomSeedGeneratorMask.h"

#include "DTIMath.h"

#include <cmath>

void DTIRandomSeedGeneratorMask::getNextSeed(Vector3<float>& seed) {
  const std::size_t n = _voxel_list.size();
  if (n == 0) {
    seed = Vector3<float>(-1, -1, -1);
    return;
  }
  const double u = DTIMath::randzeroone();
  std::size_t index = static_cast<std::size_t>(std::floor((n - 1) * u + 0.5));
  if (index >= n) index = n - 1;  // u is at most 1: only a rounding slip could get here
  const Vector3<float> v = _voxel_list[index];
  for (int a = 0; a < 3; ++a) {
    // Adding a draw near 1 can round to the next voxel's edge, which is redrawn.
    do {
      seed[a] = static_cast<float>(v[a] + DTIMath::randzeroone());
    } while (seed[a] >= v[a] + 1.0f);
  }
}
