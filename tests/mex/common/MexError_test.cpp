#include "Conversions.h"
#include "MexError.h"
#include "Reporter.h"
#include "TextFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace mex = kelvane::mex;

TEST(MexError, FormatsLikePrintfOrKeepsTextVerbatim) {
  EXPECT_STREQ(mex::Error("Arg %d must be %s (%0.1f%%).", 3, "a scalar", 12.5).what(), "Arg 3 must be a scalar (12.5%).");
  EXPECT_STREQ(mex::Error::verbatim("100% kept %d").what(), "100% kept %d");
  const std::string longText(100000, 'x');
  EXPECT_EQ(mex::Error("%s", longText.c_str()).what(), longText);
  EXPECT_EQ(mex::formatString("%s(%zu) = %g", "edges", std::size_t(3), 0.5), "edges(3) = 0.5");
  EXPECT_EQ(mex::formatString("%s", ""), "");
}

TEST(MexError, IntegerConversionsRefuseWithTheGivenText) {
  EXPECT_EQ(mex::toInteger<int>(-2.5, kelvane::Rounding::HalfAwayFromZero, "refused"), -3);
  for (double v : {std::numeric_limits<double>::quiet_NaN(), 1e10, -std::numeric_limits<double>::infinity()}) {
    try {
      mex::toInteger<int>(v, kelvane::Rounding::TowardZero, "Arg 4 is out of range.");
      ADD_FAILURE() << v << " converted";
    } catch (const mex::Error& e) {
      EXPECT_STREQ(e.what(), "Arg 4 is out of range.");
    }
  }
  EXPECT_EQ(mex::checkedProduct({3, 4, 5}, "too big"), 60u);
  EXPECT_EQ(mex::checkedProduct({std::size_t(1) << 40, 0, std::size_t(1) << 40}, "too big"), 0u);
  EXPECT_THROW(mex::checkedProduct({std::size_t(1) << 40, std::size_t(1) << 40}, "too big"), mex::Error);
}

TEST(MexError, OneBasedIndicesAreTruncatedAndBoundedBeforeConversion) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    bool accepted;
    std::size_t position;
  };
  for (const Case& c : {Case{1, true, 0}, Case{1.9, true, 0}, Case{10, true, 9}, Case{10.99, true, 9},
                        Case{0.99, false, 0}, Case{0, false, 0}, Case{-0.5, false, 0}, Case{11, false, 0},
                        Case{nan, false, 0}, Case{inf, false, 0}, Case{-inf, false, 0}, Case{1e300, false, 0}}) {
    std::size_t out = 12345;
    EXPECT_EQ(mex::toZeroBasedIndex(c.value, 10, &out), c.accepted) << c.value;
    EXPECT_EQ(out, c.accepted ? c.position : 12345u) << c.value;
  }
  std::size_t out = 0;
  EXPECT_FALSE(mex::toZeroBasedIndex(1, 0, &out));
}

TEST(Reporter, RecordsTextTicksAndWarnings) {
  mex::RecordingReporter r;
  r.print("Tracking %d fibers (%d fibers per tick):\n", 81, 2);
  r.tick();
  r.tick();
  r.print("%s", "");
  r.warn("careful");
  EXPECT_EQ(r.text, "Tracking 81 fibers (2 fibers per tick):\n..");
  EXPECT_EQ(r.ticks, 2u);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0], "careful");
}
