/*
 * Stateless mathematics for turning, zooming and picking with the mouse. DragAngle yields radians,
 * the unit the rotation builders take, and EyeToActorLocal relies on InverseRotation to undo the
 * camera and actor rotations.
 */
#include "ViewGestures.h"

#include <cmath>

namespace kelvane {

CMatrix3x3 RotationAboutX(double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  // Only the y-z entries are written, so this relies on a new CMatrix3x3 being the identity.
  CMatrix3x3 r;
  r(1, 1) = c;
  r(1, 2) = -s;
  r(2, 1) = s;
  r(2, 2) = c;
  return r;
}

CMatrix3x3 RotationAboutY(double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  CMatrix3x3 r;
  r(0, 0) = c;
  r(0, 2) = s;
  r(2, 0) = -s;
  r(2, 2) = c;
  return r;
}

CMatrix3x3 RotationAboutZ(double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  CMatrix3x3 r;
  r(0, 0) = c;
  r(0, 1) = -s;
  r(1, 0) = s;
  r(1, 1) = c;
  return r;
}

CMatrix3x3 RotationAboutAxis(const CVector& u, double angle) {
  const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
  const double v[3] = {u.x, u.y, u.z};
  // [u]x: the cross product with u as a matrix.
  const double cross[3][3] = {{0, -u.z, u.y}, {u.z, 0, -u.x}, {-u.y, u.x, 0}};
  CMatrix3x3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r(i, j) = (i == j ? c : 0.0) + t * v[i] * v[j] + s * cross[i][j];
  return r;
}

double DragAngle(int pixels, int extent) {
  if (extent <= 0) return 0.0;
  // The sign of pixels gives the direction: -200 pixels across 800 is a quarter turn backwards.
  return kTwoPi * static_cast<double>(pixels) / static_cast<double>(extent);
}

float WheelZoomFactor(int rotation) { return 1.0f + (static_cast<float>(rotation) / 80.0f) * 0.1f; }

// A dy of 20 gives 0.9 and -20 gives 1.1.
float DragZoomFactor(int dy) { return 1.0f - 0.005f * static_cast<float>(dy); }

CMatrix3x3 InverseRotation(const CMatrix3x3& r) {
  CMatrix3x3 inverse;
  if (r.Inverse(&inverse)) return inverse;
  // For an orthonormal matrix the transpose equals the inverse.
  return r.Transposed();
}

CVector EyeToActorLocal(const CVector& p, const CMatrix3x3& cameraRotation, const CMatrix3x3& actorRotation,
                        const CVector& actorOrigin) {
  // The camera rotation is undone first because actorOrigin is in world coordinates and must be
  // subtracted there, before the actor's own rotation is undone.
  const CVector world = InverseRotation(cameraRotation) * p;
  return InverseRotation(actorRotation) * (world - actorOrigin);
}

}  // namespace kelvane
