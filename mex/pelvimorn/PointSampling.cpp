#include "PointSampling.h"

#include <cmath>
#include <limits>

namespace kelvane::mex {

namespace {

struct Corner {
  std::size_t low;
  std::size_t high;
  double fraction;
};

// The border rule of the header, tested as a floating value first: a point
// is inside along an axis of n >= 1 voxels when -2 < c < n (NaN is not).
bool axisCorner(double c, std::size_t n, Corner* k) {
  if (!(c > -2.0 && c < static_cast<double>(n))) return false;
  const double t = std::trunc(c);
  k->fraction = c - t;
  if (t < 0) {  // -1: the face plane
    k->low = k->high = 0;
  } else {
    k->low = static_cast<std::size_t>(t);
    k->high = k->low + 1 == n ? k->low : k->low + 1;
  }
  return true;
}

template <class V>
bool sampleAt(const V* v, const std::size_t dims[3], const double p[3], double* value) {
  Corner cx, cy, cz;
  if (!axisCorner(p[0] - 1.0, dims[0], &cx) || !axisCorner(p[1] - 1.0, dims[1], &cy) ||
      !axisCorner(p[2] - 1.0, dims[2], &cz))
    return false;
  const std::size_t plane = dims[0] * dims[1];
  auto alongX = [&](std::size_t y, std::size_t z) {
    const V* row = v + dims[0] * y + plane * z;
    const double a = row[cx.low];
    return a + cx.fraction * (row[cx.high] - a);
  };
  const double low = alongX(cy.low, cz.low) + cy.fraction * (alongX(cy.high, cz.low) - alongX(cy.low, cz.low));
  const double high = alongX(cy.low, cz.high) + cy.fraction * (alongX(cy.high, cz.high) - alongX(cy.low, cz.high));
  *value = low + cz.fraction * (high - low);
  return true;
}

template <class V, class Store>
void sampleAll(const V* volume, const std::size_t dims[3], const PointSamplingSetup& setup, Store&& store) {
  for (std::size_t i = 0; i < setup.count; ++i) {
    double p[3] = {setup.points[3 * i], setup.points[3 * i + 1], setup.points[3 * i + 2]};
    if (setup.transform) {
      double moved[3];
      setup.transform->apply(p[0], p[1], p[2], moved);
      p[0] = moved[0];
      p[1] = moved[1];
      p[2] = moved[2];
    }
    double value = 0.0;
    const bool inside = sampleAt(volume, dims, p, &value);
    store(i, inside, value);
  }
}

}  // namespace

void samplePoints(const std::uint8_t* volume, const std::size_t dims[3], const PointSamplingSetup& setup,
                  std::uint8_t badValue, std::uint8_t* out) {
  sampleAll(volume, dims, setup, [&](std::size_t i, bool inside, double value) {
    if (!inside)
      out[i] = badValue;
    else
      out[i] = !(value > 0.0) ? 0 : value >= 255.0 ? 255 : static_cast<std::uint8_t>(value);
  });
}

void samplePoints(const float* volume, const std::size_t dims[3], const PointSamplingSetup& setup, float badValue,
                  float* out) {
  sampleAll(volume, dims, setup, [&](std::size_t i, bool inside, double value) {
    out[i] = inside ? static_cast<float>(value) : badValue;  // within single range
  });
}

std::uint8_t uint8BadValue(double value) {
  if (!std::isfinite(value)) return 0;
  double low = std::fmod(std::trunc(value), 256.0);  // exact, sign of value
  if (low < 0) low += 256.0;
  return static_cast<std::uint8_t>(low);
}

float singleBadValue(double value) {
  // What IEEE rounding gives, without the conversion of an out-of-range
  // double, which C++ leaves undefined: half a unit above the largest single
  // (2^104 apart from the one below it) and up is infinite.
  const double largest = std::numeric_limits<float>::max();
  const double overflow = largest + std::ldexp(1.0, 103);
  const float sign = value < 0 ? -1.0f : 1.0f;
  if (std::fabs(value) >= overflow) return sign * std::numeric_limits<float>::infinity();
  if (std::fabs(value) > largest) return sign * std::numeric_limits<float>::max();
  return static_cast<float>(value);  // NaN stays NaN
}

}  // namespace kelvane::mex
