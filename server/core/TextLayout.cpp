/*
 * Stateless arithmetic that turns character codes, string lengths and camera values into the
 * numbers needed to place text. TextAnchor and TextMoveDelta have to stay matched: for a
 * camera-space text the first multiplies the origin by the frustum height and the second divides a
 * displacement by it.
 */
#include "TextLayout.h"

#include <cmath>

namespace kelvane {

GlyphTexRect GlyphTextureRect(int code) {
  // The mask wraps any code into the sheet. Code 65 lands in row 4, column 1, giving s0 = 0.0625
  // and t0 = 0.6875.
  const int cell = code & 0xFF;
  const double r = cell / 16;
  const double c = cell % 16;
  const double step = 1.0 / 16.0;
  GlyphTexRect rect;
  rect.s0 = c / 16.0;
  rect.s1 = c / 16.0 + step;
  rect.t0 = 1.0 - r / 16.0 - step;
  rect.t1 = 1.0 - r / 16.0;
  return rect;
}

TextOffset TextCenteringOffset(int advance, std::size_t length) {
  // In wide integers: a long string times the advance must not overflow.
  const long long width = static_cast<long long>(advance) * static_cast<long long>(length);
  TextOffset offset;
  offset.x = std::floor(-static_cast<double>(width) / 2.0);
  // Integer division: an advance of 15 gives -7, where floor would give -8.
  offset.y = static_cast<double>(-advance / 2);
  return offset;
}

CVector TextAnchor(const CVector& origin, bool cameraSpace, const CMatrix3x3& cameraRotation,
                   const CVector& cameraOrigin, double frustumHeight) {
  if (cameraSpace) {
    return CVector(origin.x * frustumHeight + cameraOrigin.x, origin.y * frustumHeight + cameraOrigin.y, 0);
  }
  return cameraRotation * origin;
}

double PixelSize(double frustumHeight, double viewportHeight) {
  return viewportHeight > 0 ? frustumHeight / viewportHeight : 0.0;
}

CVector TextMoveDelta(const CVector& delta, bool cameraSpace, double frustumHeight) {
  if (!cameraSpace) return delta;
  if (!(frustumHeight > 0)) return CVector();
  return CVector(delta.x / frustumHeight, delta.y / frustumHeight, delta.z / frustumHeight);
}

}  // namespace kelvane
