// The geometry of a polyline actor without any drawing: one point list holds
// many line strips, split by the separator point (999, 999, 999); every strip
// after the first is drawn slightly brighter or darker so that neighbouring
// strips can be told apart.
#pragma once

#include "CColor.h"
#include "CVector.h"

#include <vector>

namespace kelvane {

bool IsPolyLineSeparator(const CVector& point);

// One strip: `count` consecutive points starting at index `first`, none of
// them a separator. A strip may be empty or hold a single point (nothing to
// draw); there is always one strip more than there are separators.
struct PolyLineStrip {
  int first = 0;
  int count = 0;
};
std::vector<PolyLineStrip> SplitPolyLineStrips(const std::vector<CVector>& points);

// The brightness shift of a strip from one draw r of a random generator whose
// largest value is randMax: round(r * 16 / randMax) - 8, so -8 .. 8.
int BrightnessShiftFromRandom(long r, long randMax);

// Adds shift to red, green and blue, each clamped to 0 .. 255 (a bright line
// must not wrap round to black); alpha is kept.
CColor ShiftBrightness(const CColor& color, int shift);

}  // namespace kelvane
