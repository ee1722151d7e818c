/*
 * Checks the arithmetic that places text, without a window or a font. It follows a string from the
 * texture cell of each glyph, through the offset that centres it, to its anchor in the world, and
 * then the reverse step that turns a drag into a change of origin.
 */
#include "TextLayout.h"
#include "ViewGestures.h"

#include <gtest/gtest.h>

namespace {

// Codes run along 16 columns and then down the rows, while t grows upwards. 'A' is 65 = 4 * 16 +
// 1, so it lies in column 1 of the fifth row and its lower edge is at 1 - 5/16.
TEST(TextLayout, GlyphCellsFollowTheSheetGridTopRowFirst) {
  struct Case {
    int code;
    double s0, t0;
  };
  const double step = 1.0 / 16;
  for (const Case& c : {Case{0, 0, 1 - step}, Case{15, 15 * step, 1 - step}, Case{16, 0, 1 - 2 * step},
                        Case{'A', 1 * step, 1 - 5 * step}, Case{255, 15 * step, 0}}) {
    const kelvane::GlyphTexRect r = kelvane::GlyphTextureRect(c.code);
    EXPECT_DOUBLE_EQ(r.s0, c.s0) << c.code;
    EXPECT_DOUBLE_EQ(r.t0, c.t0) << c.code;
    EXPECT_DOUBLE_EQ(r.s1, c.s0 + step) << c.code;
    EXPECT_DOUBLE_EQ(r.t1, c.t0 + step) << c.code;
  }
}

// Odd products show the rounding: x goes down (13 * 1 / 2 = 6.5 gives -7), y goes towards zero (13
// / 2 gives -6).
TEST(TextLayout, StringsAreCentredOnTheAnchorAndLoweredByHalfTheAdvance) {
  struct Case {
    int advance;
    std::size_t length;
    double x, y;
  };
  // "ab" with the default advance of 12: starts 12 pixels left, 6 below.
  for (const Case& c : {Case{12, 2, -12, -6}, Case{12, 0, 0, -6}, Case{12, 3, -18, -6}, Case{13, 1, -7, -6},
                        Case{13, 3, -20, -6}, Case{-3, 1, 1, 1}}) {
    const kelvane::TextOffset o = kelvane::TextCenteringOffset(c.advance, c.length);
    EXPECT_EQ(o.x, c.x) << c.advance << " x " << c.length;
    EXPECT_EQ(o.y, c.y) << c.advance << " x " << c.length;
  }
  // A string long enough to overflow an int times the advance.
  EXPECT_EQ(kelvane::TextCenteringOffset(12, 400000000u).x, -2400000000.0);
}

// Camera-space text ignores the rotation and its own z: x = 10 + 0.25 * 400 = 110, y = 20 - 0.5 *
// 400 = -180. World text is only rotated, so a quarter turn takes (1, 0, 5) to (0, 1, 5).
TEST(TextLayout, CameraSpaceTextIsMeasuredInViewHeightsWorldTextFacesTheViewer) {
  const CMatrix3x3 turn = kelvane::RotationAboutZ(kelvane::kTwoPi / 4);
  const CVector cameraOrigin(10, 20, 30);
  const CVector fixed = kelvane::TextAnchor(CVector(0.25, -0.5, 7), true, turn, cameraOrigin, 400);
  EXPECT_DOUBLE_EQ(fixed.x, 110);
  EXPECT_DOUBLE_EQ(fixed.y, -180);
  EXPECT_DOUBLE_EQ(fixed.z, 0);
  const CVector world = kelvane::TextAnchor(CVector(1, 0, 5), false, turn, cameraOrigin, 400);
  EXPECT_NEAR(world.x, 0, 1e-12);
  EXPECT_NEAR(world.y, 1, 1e-12);
  EXPECT_NEAR(world.z, 5, 1e-12);
}

// A height of zero must give zero, not a division by it.
TEST(TextLayout, PixelSizeAndDragOfCameraSpaceText) {
  EXPECT_DOUBLE_EQ(kelvane::PixelSize(300, 600), 0.5);
  EXPECT_EQ(kelvane::PixelSize(300, 0), 0);
  // Moving a camera-space text by one frustum height moves its origin by 1.
  const CVector moved = kelvane::TextMoveDelta(CVector(250, -125, 0), true, 250);
  EXPECT_DOUBLE_EQ(moved.x, 1);
  EXPECT_DOUBLE_EQ(moved.y, -0.5);
  EXPECT_EQ(kelvane::TextMoveDelta(CVector(250, 1, 2), false, 250), CVector(250, 1, 2));
  EXPECT_EQ(kelvane::TextMoveDelta(CVector(250, 1, 2), true, 0), CVector());
}

}  // namespace
