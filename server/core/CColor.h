// An RGBA colour of four bytes, 0 to 255 each.
#pragma once

struct CColor {
  unsigned char r = 0;
  unsigned char g = 0;
  unsigned char b = 0;
  unsigned char a = 0;

  bool operator==(const CColor& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
  bool operator!=(const CColor& o) const { return !(*this == o); }
};
