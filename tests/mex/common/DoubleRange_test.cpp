/*
 * Exercises the helpers that keep sums of squares within the range of a double. A scan finds the
 * largest finite magnitude, a power-of-two scale is chosen from it when it falls outside a window,
 * and lengths computed near the limits must still be accurate. Non-finite values are passed over
 * by the scan but noted by the survey, and refused by the final check on results.
 */
#include "DoubleRange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using kelvane::mex::kGuardedWindow;
using kelvane::mex::kSquaresWindow;
using kelvane::mex::largestMagnitude;
using kelvane::mex::length3;
using kelvane::mex::PowerOfTwoScale;

TEST(DoubleRange, ScaleBringsTheLargestMagnitudeIntoHalfToOne) {
  struct Case {
    double largest;
    bool identity;  // within kSquaresWindow
  };
  // The window's edges are tested from both sides: 2^479 and 2^-481 are left alone, 2^480 and
  // 2^-482 are scaled. Zero, infinity and NaN have no scale that would bring them into [0.5, 1),
  // so they get the identity. The smallest subnormal, 2^-1074, needs a factor of 2^1073, more than
  // one double can hold.
  const Case cases[] = {{1, true},      {0x1p480, false},  {0x1p479, true}, {0x1p-481, true}, {0x1p-482, false},
                        {1e160, false}, {1e-160, false},   {1e-300, false}, {4.9e-324, false}, {1.7e308, false},
                        {0, true},      {std::numeric_limits<double>::infinity(), true},
                        {std::numeric_limits<double>::quiet_NaN(), true}};
  for (const Case& c : cases) {
    const PowerOfTwoScale s = PowerOfTwoScale::forLargest(c.largest, kSquaresWindow);
    EXPECT_EQ(s.isIdentity(), c.identity) << c.largest;
    if (!c.identity) {
      const double scaled = s.apply(c.largest);
      EXPECT_GE(scaled, 0.5) << c.largest;
      EXPECT_LT(scaled, 1) << c.largest;
      // Exact equality holds because a power of two changes only the exponent and no digits are
      // rounded away.
      EXPECT_EQ(s.undo(scaled), c.largest) << c.largest;
    }
  }
  // This window is narrower: 1e7 and 1e-7 already need scaling here, though both lie inside
  // kSquaresWindow.
  EXPECT_TRUE(PowerOfTwoScale::forLargest(100, kGuardedWindow).isIdentity());
  EXPECT_FALSE(PowerOfTwoScale::forLargest(1e-7, kGuardedWindow).isIdentity());
  EXPECT_FALSE(PowerOfTwoScale::forLargest(1e7, kGuardedWindow).isIdentity());
}

TEST(DoubleRange, LargestMagnitudePassesOverNonFiniteValues) {
  const double v[] = {-3, std::numeric_limits<double>::quiet_NaN(), 2, -std::numeric_limits<double>::infinity()};
  EXPECT_EQ(largestMagnitude(v, 4), 3);
  EXPECT_EQ(largestMagnitude(v, 0), 0);
}

TEST(DoubleRange, LengthsAcrossTheRange) {
  // 9 + 16 + 144 = 169, so the length is 13 s. Squared directly, 1e160 would overflow and 1e-160
  // would lose digits as a subnormal.
  for (double s : {1.0, 1e78, 1e-78, 1e160, 1e-160, 1e300, 1e-300}) {
    EXPECT_NEAR(length3(3 * s, 4 * s, 12 * s) / s, 13, 1e-14) << s;
    EXPECT_NEAR(length3(-s, 0, 0) / s, 1, 1e-14) << s;
  }
  EXPECT_EQ(length3(0.3, 0.4, 1.2), std::sqrt(0.3 * 0.3 + 0.4 * 0.4 + 1.2 * 1.2));  // bit for bit
  EXPECT_EQ(length3(0, 0, 0), 0);
  // The true length is about 2.1e308, above the largest double of about 1.8e308, so scaling cannot
  // help.
  EXPECT_TRUE(std::isinf(length3(1.5e308, 1.5e308, 0)));  // beyond the double range
}

TEST(DoubleRange, RequireRepresentableNamesWhat) {
  const double ok[] = {1, 2};
  EXPECT_NO_THROW(kelvane::mex::requireRepresentable(ok, 2, "The values"));
  const double bad[] = {1, std::numeric_limits<double>::infinity()};
  try {
    kelvane::mex::requireRepresentable(bad, 2, "The values");
    FAIL();
  } catch (const kelvane::mex::Error& e) {
    EXPECT_STREQ(e.what(), "The values are not representable as finite doubles.");
  }
}

TEST(DoubleRange, SurveyFindsTheLargestFiniteMagnitudeAndNonFiniteValues) {
  const double a[] = {-3, 2}, b[] = {7, std::numeric_limits<double>::quiet_NaN()},
               c[] = {-std::numeric_limits<double>::infinity(), 1};
  const kelvane::mex::MagnitudeSurvey ab = kelvane::mex::MagnitudeSurvey().add(a, 2).add(b, 2);
  EXPECT_EQ(ab.largest, 7);
  EXPECT_FALSE(ab.allFinite);
  // Only c's first entry is added. Its infinity clears allFinite but leaves the largest at 3, from
  // a.
  const kelvane::mex::MagnitudeSurvey ac = kelvane::mex::MagnitudeSurvey().add(a, 2).add(c, 1);
  EXPECT_EQ(ac.largest, 3);
  EXPECT_FALSE(ac.allFinite);
  EXPECT_TRUE(kelvane::mex::MagnitudeSurvey().add(a, 2).allFinite);
}
