// The older library's point and direction type and its small operations.
//
// DTIVector is TNT::Array1D<float>: copying or assigning one shares the
// elements (reference counted); .copy() makes an independent vector. Because
// the type lives in namespace TNT, argument-dependent lookup never finds the
// operations below: outside namespace legacy call them qualified
// (legacy::dproduct(a, b), legacy::operator-(a)).
#pragma once

#include <tnt_array1d.h>
#include <tnt_array1d_utils.h>

#include <cmath>

#include "Vector3.h"

namespace legacy {

using DTIVector = TNT::Array1D<float>;

inline DTIVector makeVector(float x, float y, float z) {
  DTIVector v(3);
  v[0] = x;
  v[1] = y;
  v[2] = z;
  return v;
}

// Sum of a[i] * b[i] over a's length, accumulated in the element type.
template <class T>
T dproduct(const TNT::Array1D<T>& a, const TNT::Array1D<T>& b) {
  T s = 0;
  for (int i = 0; i < a.dim(); ++i) s += a[i] * b[i];
  return s;
}

// Euclidean length: squares summed and the root taken in the element type.
template <class T>
T abs(const TNT::Array1D<T>& a) {
  T s = 0;
  for (int i = 0; i < a.dim(); ++i) s += a[i] * a[i];
  return std::sqrt(s);
}

// New vector a / abs(a), each quotient formed in double; no guard for zero.
template <class T>
TNT::Array1D<T> norm(const TNT::Array1D<T>& a) {
  const T len = legacy::abs(a);
  TNT::Array1D<T> r(a.dim());
  for (int i = 0; i < a.dim(); ++i) r[i] = static_cast<T>(static_cast<double>(a[i]) / static_cast<double>(len));
  return r;
}

template <class T>
TNT::Array1D<T> operator-(const TNT::Array1D<T>& a) {
  TNT::Array1D<T> r(a.dim());
  for (int i = 0; i < a.dim(); ++i) r[i] = -a[i];
  return r;
}

template <class T>
TNT::Array1D<T> operator*(const TNT::Array1D<T>& a, double s) {
  TNT::Array1D<T> r(a.dim());
  for (int i = 0; i < a.dim(); ++i) r[i] = static_cast<T>(a[i] * s);
  return r;
}

// Adapters to the current library's value type (the shared samplers and
// densities take Vector3<float>). A vector shorter than 3 reads as zeros.
inline Vector3<float> toVector3(const DTIVector& v) {
  return Vector3<float>(v.dim() > 0 ? v[0] : 0.0f, v.dim() > 1 ? v[1] : 0.0f, v.dim() > 2 ? v[2] : 0.0f);
}
inline DTIVector toDTIVector(const Vector3<float>& v) { return makeVector(v.x, v.y, v.z); }

}  // namespace legacy
