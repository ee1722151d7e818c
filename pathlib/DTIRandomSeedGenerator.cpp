/*
 * Each axis is drawn on its own around the box centre and redrawn until it falls strictly between
 * the two faces, so a finished seed has all three coordinates inside.
 */
#include "DTIRandomSeedGenerator.h"

#include "DTIMath.h"

#include <cmath>
#include <stdexcept>
#include <string>

DTIRandomSeedGenerator::DTIRandomSeedGenerator(const Vector3<float>& position,
                                               const Vector3<float>& size)
    : _position(position), _size(size) {
  for (int a = 0; a < 3; ++a) {
    if (!(size[a] > 0.0f) || !std::isfinite(size[a]) || !std::isfinite(position[a]))
      throw std::invalid_argument("seed box needs a finite position and positive finite sizes (axis " +
                                  std::to_string(a) + ": size " + std::to_string(size[a]) + ")");
  }
}

void DTIRandomSeedGenerator::getNextSeed(Vector3<float>& seed) {
  for (int a = 0; a < 3; ++a) {
    const double pos = _position[a], size = _size[a];
    const double lower = pos - size / 2;
    const double upper = pos + size / 2;
    // The test follows the narrowing to float, because a double just inside a face can round onto
    // it.
    do {
      seed[a] = static_cast<float>(pos + DTIMath::randzeroone() * size - size / 2);
    } while (static_cast<double>(seed[a]) <= lower || static_cast<double>(seed[a]) >= upper);
  }
}
