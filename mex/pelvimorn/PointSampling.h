// pelvimorn's kernel: trilinear samples of a volume at points, each first
// moved by the Rohde transform when one is given.
//
// Its border rule (per axis, c the 0-based coordinate, n the size): with
// t = trunc(c), the low index is t (0 when t is -1) and the high index t + 1
// (t when t + 1 is n); the fraction is c - t. So 1-based coordinates in
// (0, 1) extrapolate from the first two planes, (-1, 0] and [n, n + 1) read
// the face plane, and beyond those the point gets the bad value.
#pragma once

#include "RohdeTransform.h"

#include <cstddef>
#include <cstdint>

namespace kelvane::mex {

struct PointSamplingSetup {
  const double* points = nullptr;  // count (x, y, z) triples, 1-based
  std::size_t count = 0;
  const RohdeTransform<double>* transform = nullptr;  // none: points as given
};

// uint8 volume: values clamped to [0, 255] and truncated.
void samplePoints(const std::uint8_t* volume, const std::size_t dims[3], const PointSamplingSetup& setup,
                  std::uint8_t badValue, std::uint8_t* out);
// single volume: values stored as single.
void samplePoints(const float* volume, const std::size_t dims[3], const PointSamplingSetup& setup, float badValue,
                  float* out);

// A bad value given as a double, for uint8 results: the low eight bits of its
// integer part (-1 gives 255, 300 gives 44); NaN and infinities give 0.
std::uint8_t uint8BadValue(double value);
// For single results: rounded to single, beyond its range an infinity.
float singleBadValue(double value);

}  // namespace kelvane::mex
