/*
 * Draws box-uniform seeds from the C library's shared rand(), so the sequence depends on srand and
 * on other callers of rand().
 */
#include "legacy/pathlib/DTIRandomSeedGenerator.h"

#include <cstdlib>

namespace legacy {

namespace {
DTIVector three(const DTIVector& v) {
  DTIVector out(3, 0.0f);
  for (int a = 0; a < 3 && a < v.dim(); ++a) out[a] = v[a];
  return out;
}
}  // namespace

DTIRandomSeedGenerator::DTIRandomSeedGenerator(const DTIVector& pos, const DTIVector& size)
    : _pos(three(pos)), _size(three(size)) {}

void DTIRandomSeedGenerator::getNextSeed(DTIVector& seed) {
  if (seed.dim() < 3) seed = DTIVector(3);
  constexpr float kTwoToMinus31 = 4.656612873077392578125e-10f;
  for (int a = 0; a < 3; ++a) {
    const float u = static_cast<float>(std::rand()) * kTwoToMinus31;
    // With centre 10 and size 4, u = 0 gives 8 and u = 0.5 gives 10.
    seed[a] = _pos[a] + _size[a] * u - _size[a] / 2.0f;
  }
}

}  // namespace legacy
