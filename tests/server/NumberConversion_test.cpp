/*
 * Covers the conversion of doubles to integers, colour bytes and mix factors at the edges of their
 * ranges. Two policies are kept apart: the truncating conversions and the mix factor report
 * failure through their return value and leave the output alone, while blending always returns a
 * usable byte. Colour bytes wrap modulo 256, but blended channels are clamped.
 */
#include "NumberConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(NumberConversion, TruncateToInt) {
  struct Case {
    double in;
    bool ok;
    int out;
  };
  // The range is judged after the fraction is dropped, so 2147483647.9 still fits while
  // 2147483648.0 does not.
  const Case cases[] = {
      {2.9, true, 2},         {-2.9, true, -2},        {0.0, true, 0},          {-0.0, true, 0},
      {2147483647.9, true, 2147483647},               {-2147483648.9, true, -2147483648},
      {2147483648.0, false, 0}, {-2147483649.0, false, 0}, {1e300, false, 0},    {kNaN, false, 0},
      {kInf, false, 0},       {-kInf, false, 0},
  };
  for (const Case& c : cases) {
    // The preset value must survive a failed conversion, so callers keep what they had.
    int out = 12345;
    EXPECT_EQ(kelvane::TruncateToInt(c.in, &out), c.ok) << c.in;
    EXPECT_EQ(out, c.ok ? c.out : 12345) << c.in;
  }
}

TEST(NumberConversion, TruncateToColorByteWrapsModulo256) {
  struct Case {
    double in;
    bool ok;
    int out;
  };
  // The fraction goes first, then the value wraps: 300 - 256 = 44, -1 becomes 255, and -0.5
  // becomes 0. A finite value can still be refused, as 1e12 is.
  const Case cases[] = {
      {0, true, 0},     {255.9, true, 255}, {256, true, 0},    {300, true, 44},  {-1, true, 255},
      {-0.5, true, 0},  {-256, true, 0},    {511, true, 255},  {kNaN, false, 0}, {kInf, false, 0},
      {1e12, false, 0},
  };
  for (const Case& c : cases) {
    unsigned char out = 77;
    EXPECT_EQ(kelvane::TruncateToColorByte(c.in, &out), c.ok) << c.in;
    EXPECT_EQ(out, c.ok ? c.out : 77) << c.in;
  }
}

TEST(NumberConversion, BlendClampsAndTruncates) {
  struct Case {
    int old;
    double colour;
    double mix;
    int out;
  };
  // The first row is 100 * 0.5 + 255 * 0.5 = 177.5. Infinite colours clamp to 255 or 0 as long as
  // the mix is not zero.
  const Case cases[] = {
      {100, 255, 0.5, 177},  // 177.5 truncated
      {100, 255, 1, 255},   {100, 255, 0, 100},  {0, 400, 1, 255}, {200, -50, 1, 0},
      {10, kInf, 1, 255},   {10, -kInf, 0.5, 0}, {10, kInf, 0, 10},  // inf x 0 is no number: kept
  };
  for (const Case& c : cases)
    EXPECT_EQ(kelvane::BlendColorChannel(static_cast<unsigned char>(c.old), c.colour, c.mix), c.out)
        << c.old << " " << c.colour << " " << c.mix;
}

TEST(NumberConversion, MixFactorClamps) {
  double m = -1;
  EXPECT_TRUE(kelvane::ClampMixFactor(2, &m));
  EXPECT_EQ(m, 1);
  EXPECT_TRUE(kelvane::ClampMixFactor(-0.5, &m));
  EXPECT_EQ(m, 0);
  EXPECT_TRUE(kelvane::ClampMixFactor(0.25, &m));
  EXPECT_EQ(m, 0.25);
  // NaN can't be clamped to either end, so the call fails and m keeps the 0.25 from the call
  // before.
  EXPECT_FALSE(kelvane::ClampMixFactor(kNaN, &m));
  EXPECT_EQ(m, 0.25);
}

}  // namespace
