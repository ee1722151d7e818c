// The arithmetic of the view's mouse gestures, free of any window: the
// rotations a drag applies and the zoom factors of the wheel and of a
// vertical right drag. Angles are in radians; every rotation is applied by
// multiplying on the left of the matrix it changes.
#pragma once

#include "CMatrix3x3.h"
#include "CVector.h"

namespace kelvane {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// Right-handed rotations by `angle` about x, y and z.
CMatrix3x3 RotationAboutX(double angle);
CMatrix3x3 RotationAboutY(double angle);
CMatrix3x3 RotationAboutZ(double angle);
// cos a * I + (1 - cos a) * u u^T + sin a * [u]x, for a unit vector u.
CMatrix3x3 RotationAboutAxis(const CVector& u, double angle);

// A drag of `pixels` across a window `extent` pixels long: a whole turn per
// window length. 0 for an empty window.
double DragAngle(int pixels, int extent);

// The wheel's zoom factor for one event: 1 + (rotation / 80) * 0.1 in single
// precision (a notch of 120 zooms by 1.15, of -120 by 0.85).
float WheelZoomFactor(int rotation);
// A vertical right drag: 1 - 0.005 * dy in single precision.
float DragZoomFactor(int dy);

// The inverse of a rotation as a client set it (not necessarily orthonormal);
// the transpose when the matrix cannot be inverted.
CMatrix3x3 InverseRotation(const CMatrix3x3& r);

// A point p in eye coordinates (the unprojected click) taken into the local
// coordinates of an actor with rotation R and origin o seen by a camera with
// rotation C: R^-1 * (C^-1 * p - o), the inverse of the actor's placement
// x -> R x + o, so a click on a turned mesh finds the vertex under it.
CVector EyeToActorLocal(const CVector& p, const CMatrix3x3& cameraRotation, const CMatrix3x3& actorRotation,
                        const CVector& actorOrigin);

}  // namespace kelvane
