/*
 * Cuts a point list into index ranges at separator points and works out the brightness change that
 * sets strips apart, without copying points or keeping state.
 */
#include "PolyLineStrips.h"

#include <algorithm>

namespace kelvane {

bool IsPolyLineSeparator(const CVector& point) {
  return point.x == 999 && point.y == 999 && point.z == 999;
}

std::vector<PolyLineStrip> SplitPolyLineStrips(const std::vector<CVector>& points) {
  // Starting with one strip gives an empty list one empty strip and lets back() work from the
  // first point.
  std::vector<PolyLineStrip> strips(1);
  const int n = static_cast<int>(points.size());
  for (int i = 0; i < n; ++i) {
    if (IsPolyLineSeparator(points[i])) {
      strips.push_back(PolyLineStrip{i + 1, 0});
    } else {
      ++strips.back().count;
    }
  }
  return strips;
}

int BrightnessShiftFromRandom(long r, long randMax) {
  if (randMax <= 0) return 0;
  // The added 0.5 makes the cast round: a scaled 8.3 becomes 8, hence shift 0.
  const double scaled = static_cast<double>(r) * 16.0 / static_cast<double>(randMax) + 0.5;
  return std::clamp(static_cast<int>(scaled), 0, 16) - 8;
}

CColor ShiftBrightness(const CColor& color, int shift) {
  auto clamp = [shift](unsigned char v) {
    return static_cast<unsigned char>(std::clamp(static_cast<int>(v) + shift, 0, 255));
  };
  return CColor{clamp(color.r), clamp(color.g), clamp(color.b), color.a};
}

}  // namespace kelvane
