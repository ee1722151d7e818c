/*
 * Checks how numbers from a client array become a colour: first the conversion of one value to a
 * byte, then which array shapes are accepted and what a refusal leaves behind.
 */
#include "ActorColor.h"
#include "CDoubleArray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(ActorColor, ValuesAreTruncatedAndKeptInEightBits) {
  struct Case {
    double value;
    int byte;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Finite values lose their fraction and keep the low eight bits: 300 - 256 = 44, and -1 wraps to
  // 255. NaN gives 0, while infinities and 1e300 end at the nearer limit.
  for (const Case& c : {Case{10, 10}, Case{10.9, 10}, Case{300, 44}, Case{-1, 255}, Case{-0.9, 0}, Case{255.99, 255},
                        Case{256, 0}, Case{std::nan(""), 0}, Case{inf, 255}, Case{-inf, 0}, Case{1e300, 255}}) {
    EXPECT_EQ(kelvane::ColorByteFromValue(c.value), c.byte) << c.value;
  }
}

TEST(ActorColor, ThreeOrFourValuesOfAnyShape) {
  struct Case {
    int dims, s1, s2;
    bool accepted;
  };
  // The total count decides, not the shape: 2x2 holds four values and passes, 3x2 holds six and
  // fails.
  for (const Case& c : {Case{1, 3, 1, true}, Case{1, 4, 1, true}, Case{2, 1, 3, true}, Case{2, 3, 1, true},
                        Case{1, 2, 1, false}, Case{1, 5, 1, false}, Case{2, 2, 2, true}, Case{2, 3, 2, false}}) {
    CDoubleArray a;
    ASSERT_TRUE(a.Create(c.dims, c.s1, c.s2));
    for (int i = 0; i < a.nTotalItems; ++i) a.fValues[i] = 10 * (i + 1);
    CColor color{1, 2, 3, 4};
    EXPECT_EQ(kelvane::ReadActorColor(a, &color), c.accepted) << c.dims << " " << c.s1 << "x" << c.s2;
    if (!c.accepted) {
      EXPECT_EQ(color, (CColor{1, 2, 3, 4}));
    } else {
      EXPECT_EQ(color.r, 10);
      // With three values alpha is opaque; a fourth value, here 10 * 4 = 40, replaces it.
      EXPECT_EQ(color.a, a.nTotalItems == 4 ? 40 : 255);
    }
  }
}

}  // namespace
