// A point or direction in three dimensions.
#pragma once

#include <cmath>

// Value arithmetic on three doubles: the binary operators return new vectors, and += changes its
// left operand. Equality compares components exactly, so results that differ by rounding are
// unequal and a NaN component makes a vector unequal to itself.
struct CVector {
  double x = 0;
  double y = 0;
  double z = 0;

  CVector() = default;
  CVector(double ax, double ay, double az) : x(ax), y(ay), z(az) {}

  double Length() const { return std::sqrt(x * x + y * y + z * z); }

  CVector operator+(const CVector& o) const { return {x + o.x, y + o.y, z + o.z}; }
  CVector operator-(const CVector& o) const { return {x - o.x, y - o.y, z - o.z}; }
  CVector operator*(double s) const { return {x * s, y * s, z * s}; }
  CVector& operator+=(const CVector& o) {
    x += o.x;
    y += o.y;
    z += o.z;
    return *this;
  }
  bool operator==(const CVector& o) const { return x == o.x && y == o.y && z == o.z; }
  bool operator!=(const CVector& o) const { return !(*this == o); }
};
