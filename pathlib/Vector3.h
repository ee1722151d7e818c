// Three-component vector used for points and directions throughout the
// pathway library. A plain value type: no virtual functions, so a point costs
// exactly three components and arrays of points are contiguous.
#pragma once

#include <cassert>
#include <cmath>

template <typename T>
class Vector3 {
 public:
  T x, y, z;

  constexpr Vector3() : x(0), y(0), z(0) {}
  constexpr Vector3(T xv, T yv, T zv) : x(xv), y(yv), z(zv) {}
  explicit Vector3(const T* v) : x(v[0]), y(v[1]), z(v[2]) {}
  // Explicit so that float/double mixing stays visible at the call site.
  template <typename U>
  explicit constexpr Vector3(const Vector3<U>& o)
      : x(static_cast<T>(o.x)), y(static_cast<T>(o.y)), z(static_cast<T>(o.z)) {}

  T& operator[](int idx) {
    assert(idx > -1 && idx < 3);
    return idx == 0 ? x : (idx == 1 ? y : z);
  }
  const T& operator[](int idx) const {
    assert(idx > -1 && idx < 3);
    return idx == 0 ? x : (idx == 1 ? y : z);
  }

  void set(T xv, T yv, T zv) { x = xv; y = yv; z = zv; }
  void copyTo(T* out) const { out[0] = x; out[1] = y; out[2] = z; }

  Vector3& operator+=(const Vector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
  Vector3& operator-=(const Vector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  Vector3& operator*=(T s) { x *= s; y *= s; z *= s; return *this; }
  Vector3& operator/=(T s) { x /= s; y /= s; z /= s; return *this; }

  friend Vector3 operator+(Vector3 a, const Vector3& b) { return a += b; }
  friend Vector3 operator-(Vector3 a, const Vector3& b) { return a -= b; }
  friend Vector3 operator-(const Vector3& a) { return Vector3(-a.x, -a.y, -a.z); }
  friend Vector3 operator*(Vector3 a, T s) { return a *= s; }
  friend Vector3 operator*(T s, Vector3 a) { return a *= s; }
  friend Vector3 operator/(Vector3 a, T s) { return a /= s; }
  friend bool operator==(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
  friend bool operator!=(const Vector3& a, const Vector3& b) { return !(a == b); }

  // Dot product, computed in T.
  T dot(const Vector3& o) const { return x * o.x + y * o.y + z * o.z; }
  Vector3 cross(const Vector3& o) const {
    return Vector3(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x);
  }
  T lengthSquared() const { return x * x + y * y + z * z; }
  // Euclidean length, computed in T (single precision for Vector3<float>).
  T length() const { return std::sqrt(lengthSquared()); }
  T norm() const { return length(); }
  // Divides by the length in place; the zero vector gives non-finite components,
  // as a division by zero would.
  Vector3& normalize() { return *this /= length(); }
  Vector3 normalized() const { Vector3 v(*this); return v.normalize(); }
};

template <typename T> inline T dot(const Vector3<T>& a, const Vector3<T>& b) { return a.dot(b); }
template <typename T> inline Vector3<T> cross(const Vector3<T>& a, const Vector3<T>& b) { return a.cross(b); }
template <typename T> inline T norm(const Vector3<T>& a) { return a.length(); }
template <typename T> inline Vector3<T> normalize(const Vector3<T>& a) { return a.normalized(); }
template <typename T> inline T distance(const Vector3<T>& a, const Vector3<T>& b) { return (a - b).length(); }

using Vector3f = Vector3<float>;
using Vector3d = Vector3<double>;
