// Where the text actor puts its glyphs, without any drawing: the texture
// rectangle of each character cell of the font sheet, the offset that centres
// a string on its anchor, and the anchor itself in eye coordinates.
#pragma once

#include "CMatrix3x3.h"
#include "CVector.h"

#include <cstddef>

namespace kelvane {

// Texture coordinates of the cell of character `code` (0..255) in a sheet of
// 16 by 16 cells whose top row holds codes 0..15, for a texture whose first
// row is the sheet's bottom row: (s0, t0) is the cell's lower-left corner.
struct GlyphTexRect {
  double s0 = 0, t0 = 0, s1 = 0, t1 = 0;
};
GlyphTexRect GlyphTextureRect(int code);

// Offset in pixels from the anchor to the first glyph's lower-left corner for
// a string of `length` glyphs: x = floor(-(advance * length) / 2) centres the
// string, y = -advance / 2 rounded toward zero lowers it.
struct TextOffset {
  double x = 0;
  double y = 0;
};
TextOffset TextCenteringOffset(int advance, std::size_t length);

// The anchor of a text in eye coordinates (the model-view is the identity
// when text is drawn). A camera-space text measures its origin's x and y in
// view heights from the view's centre: (x * H + cx, y * H + cy, 0), with H
// the frustum height and (cx, cy) the camera origin; any other text sits at
// Rc * origin and ignores its own rotation, so it always faces the viewer.
CVector TextAnchor(const CVector& origin, bool cameraSpace, const CMatrix3x3& cameraRotation,
                   const CVector& cameraOrigin, double frustumHeight);

// World units of one screen pixel: frustum height / viewport height (0 when
// the viewport has no height).
double PixelSize(double frustumHeight, double viewportHeight);

// How far a dragged text moves: a camera-space text's origin is in view
// heights, so a world displacement is divided by the frustum height (and
// ignored when that height is not positive); any other text moves by delta.
CVector TextMoveDelta(const CVector& delta, bool cameraSpace, double frustumHeight);

}  // namespace kelvane
