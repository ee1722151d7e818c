/*
 * Checks the arithmetic behind the mouse gestures: rotation matrices, the angles and zoom factors
 * made from pixel and wheel distances, and the way from eye coordinates back to an actor's own.
 * Expected values are either worked out by hand or come from running the forward transform first.
 */
#include "ViewGestures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using kelvane::kTwoPi;

void ExpectNear(const CMatrix3x3& a, const CMatrix3x3& b, double tolerance = 1e-12) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "index " << i;
}

void ExpectNear(const CVector& a, const CVector& b, double tolerance = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(ViewGestures, AxisRotationsAreRightHanded) {
  const double q = kTwoPi / 4;
  ExpectNear(CVector(0, 0, 1), kelvane::RotationAboutX(q) * CVector(0, 1, 0));
  ExpectNear(CVector(1, 0, 0), kelvane::RotationAboutY(q) * CVector(0, 0, 1));
  ExpectNear(CVector(0, 1, 0), kelvane::RotationAboutZ(q) * CVector(1, 0, 0));
}

TEST(ViewGestures, RotationAboutAxisAgreesWithTheAxisRotations) {
  for (double a : {0.0, 0.3, -1.2, 2.5}) {
    ExpectNear(kelvane::RotationAboutAxis(CVector(1, 0, 0), a), kelvane::RotationAboutX(a));
    ExpectNear(kelvane::RotationAboutAxis(CVector(0, 1, 0), a), kelvane::RotationAboutY(a));
    ExpectNear(kelvane::RotationAboutAxis(CVector(0, 0, 1), a), kelvane::RotationAboutZ(a));
  }
  // A diagonal axis is left in place, and a third of a turn cycles the axes.
  const double s = 1 / std::sqrt(3.0);
  // s gives the axis unit length. A turn the wrong way round would send x to z instead of y.
  const CMatrix3x3 r = kelvane::RotationAboutAxis(CVector(s, s, s), kTwoPi / 3);
  ExpectNear(r * CVector(s, s, s), CVector(s, s, s));
  ExpectNear(r * CVector(1, 0, 0), CVector(0, 1, 0));
}

TEST(ViewGestures, DragAnglesAndZoomFactors) {
  EXPECT_DOUBLE_EQ(kelvane::DragAngle(400, 400), kTwoPi);  // one window width: a full turn
  EXPECT_DOUBLE_EQ(kelvane::DragAngle(-100, 400), -kTwoPi / 4);
  // A window without width gives no turn instead of a division by zero.
  EXPECT_EQ(kelvane::DragAngle(10, 0), 0);
  struct Case {
    int rotation;
    float factor;
  };
  // The factor is linear, 1 + 0.15 * rotation / 120, so 40 gives 1.05 and 240 gives 1.3.
  for (const Case& c : {Case{120, 1.15f}, Case{-120, 0.85f}, Case{0, 1.0f}, Case{40, 1.05f}, Case{240, 1.3f}})
    EXPECT_FLOAT_EQ(kelvane::WheelZoomFactor(c.rotation), c.factor) << c.rotation;
  EXPECT_FLOAT_EQ(kelvane::DragZoomFactor(10), 0.95f);
  EXPECT_FLOAT_EQ(kelvane::DragZoomFactor(-20), 1.1f);
}

TEST(ViewGestures, EyePointTakenIntoATurnedActorsLocalCoordinates) {
  // Camera turned a quarter about y, mesh turned a quarter about z and moved.
  const CMatrix3x3 camera = kelvane::RotationAboutY(kTwoPi / 4);
  const CMatrix3x3 mesh = kelvane::RotationAboutZ(kTwoPi / 4);
  const CVector origin(5, -2, 3);
  const CVector local(1, 2, 3);
  // Here local becomes (3, -1, 6) in the world and then (6, -1, -3) in the eye. The way back must
  // undo the camera first, then the origin, then the mesh rotation.
  const CVector world = mesh * local + origin;
  const CVector eye = camera * world;
  ExpectNear(kelvane::EyeToActorLocal(eye, camera, mesh, origin), local);
}

TEST(ViewGestures, InverseOfANonOrthonormalRotationAndOfASingularOne) {
  CMatrix3x3 scaled;
  scaled(0, 0) = 2;
  scaled(1, 1) = 4;
  // A plain transpose would give (4, 16, 1) here, so only a true inverse passes.
  ExpectNear(kelvane::InverseRotation(scaled) * CVector(2, 4, 1), CVector(1, 1, 1));
  CMatrix3x3 singular;
  singular(2, 2) = 0;
  // The zero row leaves no inverse, and the off-diagonal 3 tells the expected transpose from the
  // unchanged matrix.
  singular(0, 1) = 3;
  EXPECT_EQ(kelvane::InverseRotation(singular), singular.Transposed());
}

}  // namespace
