/*
 * Covers the splitting of one point list into separately drawn strips, and the small random
 * brightness shift applied to colours. A point with 999 in all three coordinates ends one strip
 * and starts the next. The shift is first derived from a random draw and then added to a colour,
 * and both steps clamp at their limits.
 */
#include "PolyLineStrips.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kelvane::PolyLineStrip;

const CVector kSep(999, 999, 999);

// Turns the strips into pairs of first index and point count, which can be compared and printed
// directly.
std::vector<std::pair<int, int>> Strips(const std::vector<CVector>& points) {
  std::vector<std::pair<int, int>> out;
  for (const PolyLineStrip& s : kelvane::SplitPolyLineStrips(points)) out.emplace_back(s.first, s.count);
  return out;
}

TEST(PolyLineStrips, SeparatorsSplitThePointListAndAreNeverPartOfAStrip) {
  struct Case {
    std::vector<CVector> points;
    std::vector<std::pair<int, int>> strips;
  };
  const CVector a(0, 0, 0), b(1, 0, 0), c(0, 1, 0), d(1, 1, 0);
  // n separators always give n + 1 strips, even empty ones, so an empty list still has one. With
  // separators at indices 1 and 2, the strips are {0, 1}, {2, 0} and {3, 2}. After a trailing
  // separator, first equals the list size, so it must not be read without checking the count.
  const std::vector<Case> cases = {
      {{}, {{0, 0}}},
      {{a, b}, {{0, 2}}},
      {{a, b, kSep, c, d}, {{0, 2}, {3, 2}}},
      {{kSep, a, b}, {{0, 0}, {1, 2}}},
      {{a, b, kSep}, {{0, 2}, {3, 0}}},
      {{a, kSep, kSep, b, c}, {{0, 1}, {2, 0}, {3, 2}}},
      {{a, b, c, kSep, d, kSep, a, b, c, d}, {{0, 3}, {4, 1}, {6, 4}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Strips(c.points), c.strips) << "points " << c.points.size();
}

TEST(PolyLineStrips, OnlyAllThreeCoordinatesAt999MakeASeparator) {
  EXPECT_TRUE(kelvane::IsPolyLineSeparator(kSep));
  EXPECT_FALSE(kelvane::IsPolyLineSeparator(CVector(999, 999, 998)));
  EXPECT_FALSE(kelvane::IsPolyLineSeparator(CVector(999, 0, 999)));
  // The comparison has no tolerance, and it needs double coordinates: as float, this value would
  // round to 999.
  EXPECT_FALSE(kelvane::IsPolyLineSeparator(CVector(999.0000001, 999, 999)));
  EXPECT_EQ(Strips({CVector(999, 999, 0), CVector(999, 0, 999)}), (std::vector<std::pair<int, int>>{{0, 2}}));
}

TEST(PolyLineStrips, RandomDrawMapsOntoShiftsFromMinus8To8) {
  const long maxR = 2147483647;
  struct Case {
    long r;
    int shift;
  };
  // The rows fit rounding 16 * r / maxR to the nearest integer and subtracting 8. The first step
  // therefore lies at maxR / 32, and the end values -8 and 8 get half as many draws as the others.
  for (const Case& c : {Case{0, -8}, Case{maxR, 8}, Case{maxR / 2, 0}, Case{maxR / 32 - 1000, -8},
                        Case{maxR / 32 + 1000, -7}, Case{maxR / 16 * 3, -5}}) {
    EXPECT_EQ(kelvane::BrightnessShiftFromRandom(c.r, maxR), c.shift) << c.r;
  }
  // Out-of-range draws stay within the shift range.
  EXPECT_EQ(kelvane::BrightnessShiftFromRandom(-maxR, maxR), -8);
  EXPECT_EQ(kelvane::BrightnessShiftFromRandom(4 * maxR, maxR), 8);
  // A maximum of 0 leaves nothing to scale by, so the shift is 0.
  EXPECT_EQ(kelvane::BrightnessShiftFromRandom(5, 0), 0);
}

TEST(PolyLineStrips, BrightnessShiftClampsInsteadOfWrapping) {
  struct Case {
    CColor in;
    int shift;
    CColor out;
  };
  // Only the first three channels move; alpha stays as it was. In the second row 253 + 3 stops at
  // 255 while alpha 7 is kept.
  const std::vector<Case> cases = {
      {{255, 255, 255, 255}, 3, {255, 255, 255, 255}},
      {{253, 100, 0, 7}, 3, {255, 103, 3, 7}},
      {{2, 100, 255, 200}, -5, {0, 95, 250, 200}},
      {{10, 20, 30, 40}, 0, {10, 20, 30, 40}},
      {{0, 0, 0, 0}, -8, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(kelvane::ShiftBrightness(c.in, c.shift), c.out) << c.shift;
}

}  // namespace
