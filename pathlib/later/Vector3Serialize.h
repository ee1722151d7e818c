// The text form of a Vector3, as free functions so that points stay plain
// values of three components (no virtual table per point): "(" x "," y ","
// z ")" in the stream's number format, without a newline. The int argument
// is accepted and not used.
#pragma once

#include <istream>
#include <ostream>

#include "Vector3.h"

template <typename T>
void Serialize(std::ostream& os, const Vector3<T>& v, int = 0) {
  os << '(' << v.x << ',' << v.y << ',' << v.z << ')';
}

// Reads the form Serialize writes: one character, a number, one character, a
// number, one character, a number, one character. False, with v unchanged,
// when a number is missing or the stream ends first.
template <typename T>
bool Deserialize(std::istream& is, Vector3<T>& v, int = 0) {
  T x, y, z;
  char open, sep1, sep2, close;
  if (!is.get(open) || !(is >> x) || !is.get(sep1) || !(is >> y) || !is.get(sep2) || !(is >> z) ||
      !is.get(close))
    return false;
  v.set(x, y, z);
  return true;
}
