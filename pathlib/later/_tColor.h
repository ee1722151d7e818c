// A colour with red, green, blue and alpha channels (0 ... 1 each), and its
// text form as free functions: "Color: " r " " g " " b " " a and a newline.
#pragma once

#include <istream>
#include <ostream>

template <typename T>
struct _tColor {
  T r = 0, g = 0, b = 0, a = 1;

  constexpr _tColor() = default;
  constexpr _tColor(T red, T green, T blue, T alpha = 1) : r(red), g(green), b(blue), a(alpha) {}
  friend constexpr bool operator==(const _tColor& x, const _tColor& y) {
    return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
  }
};

template <typename T>
void Serialize(std::ostream& os, const _tColor<T>& c, int = 0) {
  os << "Color: " << c.r << ' ' << c.g << ' ' << c.b << ' ' << c.a << '\n';
}

// Reads the form Serialize writes: up to 7 characters (stopping early at a
// newline), then r, one character, g, one character, b, one character, a,
// and the newline. False, with c unchanged, when a number is missing.
template <typename T>
bool Deserialize(std::istream& is, _tColor<T>& c, int = 0) {
  char label[8];
  is.get(label, sizeof label, '\n');
  is.clear(is.rdstate() & ~std::ios::failbit);  // an empty label is no failure
  T r, g, b, a;
  char s1, s2, s3;
  if (!(is >> r) || !is.get(s1) || !(is >> g) || !is.get(s2) || !(is >> b) || !is.get(s3) || !(is >> a))
    return false;
  char end;
  is.get(end);  // the newline; a colour at the end of the text has none
  is.clear(is.rdstate() & ~(std::ios::failbit | std::ios::eofbit));
  c = _tColor<T>(r, g, b, a);
  return true;
}
