/*
 * Checks double-to-integer conversion at the edges where rounding and range meet. The cases cover
 * the rounding modes, values that must be refused without touching the target, and the limits of
 * narrow, signed 64-bit and unsigned types.
 */
#include "CheckedConversion.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>

using namespace kelvane;

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(CheckedConversion, RoundsEachWay) {
  struct Case {
    double value;
    Rounding rounding;
    int expected;
  };
  // 0.49999999999999994 is the largest double below 0.5. Adding 0.5 to it gives exactly 1.0 in
  // double arithmetic, so rounding by floor(value + 0.5) would return 1 instead of 0.
  const Case cases[] = {
      {2.7, Rounding::TowardZero, 2},        {-2.7, Rounding::TowardZero, -2},
      {2.5, Rounding::HalfAwayFromZero, 3},  {-2.5, Rounding::HalfAwayFromZero, -3},
      {0.49999999999999994, Rounding::HalfAwayFromZero, 0},
      {-0.5, Rounding::Down, -1},            {-0.0, Rounding::Down, 0},
  };
  for (const Case& c : cases) {
    int out = 99;
    ASSERT_TRUE(convertToInteger(c.value, c.rounding, &out)) << c.value;
    EXPECT_EQ(out, c.expected) << c.value;
  }
}

TEST(CheckedConversion, RefusesNaNInfinitiesAndOutOfRangeLeavingTheTarget) {
  for (double v : {kNaN, kInf, -kInf, 2147483648.0, -2147483649.0, 1e300}) {
    // 7 is a marker: finding it unchanged shows that a refusal wrote nothing.
    int out = 7;
    EXPECT_FALSE(convertToInteger(v, Rounding::TowardZero, &out)) << v;
    EXPECT_EQ(out, 7);
  }
  int out = 0;
  // The range applies to the rounded result: 2147483647.9 truncates to INT_MAX and fits, while
  // 2147483647.5 rounded away from zero becomes 2147483648 and does not.
  EXPECT_TRUE(convertToInteger(2147483647.9, Rounding::TowardZero, &out));
  EXPECT_EQ(out, INT_MAX);
  EXPECT_FALSE(convertToInteger(2147483647.5, Rounding::HalfAwayFromZero, &out));
  EXPECT_TRUE(convertToInteger(-2147483648.9, Rounding::TowardZero, &out));
  EXPECT_EQ(out, INT_MIN);
}

TEST(CheckedConversion, HonoursTheTargetsRange) {
  std::uint8_t byte = 0;
  EXPECT_TRUE(convertToInteger(255.9, Rounding::TowardZero, &byte));
  EXPECT_EQ(byte, 255);
  EXPECT_FALSE(convertToInteger(256.0, Rounding::TowardZero, &byte));
  EXPECT_FALSE(convertToInteger(-1.0, Rounding::TowardZero, &byte));
  EXPECT_TRUE(convertToInteger(-0.9, Rounding::TowardZero, &byte));  // truncates to 0
  std::int64_t wide = 0;
  // 2^63 - 1 is not a double: the largest double below 2^63 converts, 2^63 does not.
  EXPECT_TRUE(convertToInteger(9223372036854774784.0, Rounding::TowardZero, &wide));
  EXPECT_EQ(wide, 9223372036854774784LL);
  EXPECT_FALSE(convertToInteger(9223372036854775808.0, Rounding::TowardZero, &wide));
  // -2^63 is both a double and the lowest int64_t, so this limit converts exactly.
  EXPECT_TRUE(convertToInteger(-9223372036854775808.0, Rounding::TowardZero, &wide));
  std::size_t size = 0;
  // With a 64-bit size_t the limit is about 1.84e19, between these two values.
  EXPECT_TRUE(convertToInteger(1e19, Rounding::TowardZero, &size));
  EXPECT_FALSE(convertToInteger(2e19, Rounding::TowardZero, &size));
}
