// Small 3-D vector arithmetic of the mesh modules, with the guards they
// share: directions divide by the length plus 1e-14 (a zero edge gives the
// zero vector, not NaN), and angles clamp the cosine into [-1, 1] (the dot of
// two unit vectors can round above 1, where acos gives NaN).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kelvane::mex {

struct Vec3 {
  double x, y, z;

  // Point i of an interleaved array (x, y, z per point).
  static Vec3 at(const double* xyz, std::size_t i) { return {xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]}; }
  void store(double* xyz, std::size_t i) const {
    xyz[3 * i] = x;
    xyz[3 * i + 1] = y;
    xyz[3 * i + 2] = z;
  }
  Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec3 operator*(double s) const { return {x * s, y * s, z * s}; }
  Vec3 operator/(double s) const { return {x / s, y / s, z / s}; }
};

inline double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }

// a / (|a| + 1e-14).
inline Vec3 direction(const Vec3& a) { return a / (norm(a) + 1e-14); }

inline double clampedAcos(double cosine) { return std::acos(std::clamp(cosine, -1.0, 1.0)); }

// The angle between two directions.
inline double angleOf(const Vec3& u, const Vec3& w) { return clampedAcos(dot(u, w)); }

}  // namespace kelvane::mex
