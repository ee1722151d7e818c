/*
 * Checks printf-style error texts, conversions from double to integer and index, array-size
 * arithmetic and the recording reporter. The helpers fail in two ways: toInteger, checkedProduct
 * and checkedArraySize throw mex::Error carrying the caller's text, while toZeroBasedIndex returns
 * false and leaves its output alone. checkedArraySize yields an element and a byte count, which
 * isArrayAsAsked then compares with what was handed back. The tests share no state and can run in
 * any order.
 */
#include "Conversions.h"
#include "MexError.h"
#include "Reporter.h"
#include "TextFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace mex = kelvane::mex;

TEST(MexError, FormatsLikePrintfOrKeepsTextVerbatim) {
  EXPECT_STREQ(mex::Error("Arg %d must be %s (%0.1f%%).", 3, "a scalar", 12.5).what(), "Arg 3 must be a scalar (12.5%).");
  // Passed through the formatting constructor, this text would have its percent signs read as
  // conversions without arguments.
  EXPECT_STREQ(mex::Error::verbatim("100% kept %d").what(), "100% kept %d");
  const std::string longText(100000, 'x');
  // 100000 characters must come through whole, which a message buffer of fixed size would cut
  // short.
  EXPECT_EQ(mex::Error("%s", longText.c_str()).what(), longText);
  EXPECT_EQ(mex::formatString("%s(%zu) = %g", "edges", std::size_t(3), 0.5), "edges(3) = 0.5");
  EXPECT_EQ(mex::formatString("%s", ""), "");
}

TEST(MexError, IntegerConversionsRefuseWithTheGivenText) {
  // -2.5 is a tie: away from zero gives -3, where rounding to even would give -2.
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
  // Taken left to right, the zero comes before the second 2^40, so no partial product overflows;
  // without the zero the product is 2^80 and is refused.
  EXPECT_EQ(mex::checkedProduct({std::size_t(1) << 40, 0, std::size_t(1) << 40}, "too big"), 0u);
  EXPECT_THROW(mex::checkedProduct({std::size_t(1) << 40, std::size_t(1) << 40}, "too big"), mex::Error);
}

TEST(MexError, ArraySizesAreCheckedBeforeTheHostIsAsked) {
  const std::size_t maxElements = std::numeric_limits<std::int64_t>::max();  // a 64-bit host's index type
  const std::size_t p = std::size_t(1) << 20;
  const mex::ArraySize a = mex::checkedArraySize({4, 5, 6, 6}, 8, maxElements, "refused");
  EXPECT_EQ(a.elements, 720u);
  EXPECT_EQ(a.bytes, 5760u);
  // The 2^62 is below the index limit of 2^63 - 1 and the zero precedes it, so this empty array is
  // accepted, unlike the last two cases below.
  EXPECT_EQ(mex::checkedArraySize({3, 0, std::size_t(1) << 62}, 16, maxElements, "refused").bytes, 0u);
  EXPECT_EQ(mex::checkedArraySize({}, 8, maxElements, "refused").elements, 1u);  // a scalar
  // 2^62 bytes of uint8 fit; the same count of doubles does not.
  EXPECT_EQ(mex::checkedArraySize({std::size_t(1) << 31, std::size_t(1) << 31}, 1, maxElements, "r").bytes,
            std::size_t(1) << 62);
  struct Case {
    std::vector<std::size_t> dims;
    std::size_t elementSize;
  };
  // Each case has at least two dimensions, which the failure message relies on when it prints
  // dims[0] and dims[1].
  for (const Case& c : {Case{{p, p, p, 6}, 8},  // 6 * 2^60 elements; 3 * 2^64 bytes wrap to 0
                        Case{{std::size_t(1) << 30, std::size_t(1) << 30}, 8},  // 2^63 bytes: beyond PTRDIFF_MAX
                        Case{{std::size_t(1) << 30, std::size_t(1) << 30}, 16},  // 2^64 bytes: wraps to 0
                        Case{{std::size_t(1) << 32, std::size_t(1) << 32}, 1},   // 2^64 elements
                        Case{{std::size_t(1) << 63, 1}, 1},                      // beyond the index type
                        Case{{SIZE_MAX, SIZE_MAX, 0}, 8},     // overflows before the zero
                        Case{{0, std::size_t(1) << 63}, 8}}) {  // no elements, yet a dimension beyond the index type
    try {
      mex::checkedArraySize(c.dims, c.elementSize, maxElements, "Grid too large.");
      ADD_FAILURE() << "accepted " << c.dims[0] << " x " << c.dims[1];
    } catch (const mex::Error& e) {
      EXPECT_STREQ(e.what(), "Grid too large.");
    }
  }
  // What the host gives back is used only when it is what was asked.
  EXPECT_TRUE(mex::isArrayAsAsked(a, 720, true));
  EXPECT_FALSE(mex::isArrayAsAsked(a, 0, true));    // a host that wrapped its own count
  EXPECT_FALSE(mex::isArrayAsAsked(a, 719, true));  // ran short
  EXPECT_FALSE(mex::isArrayAsAsked(a, 720, false));  // no data behind the elements
  // With no elements asked for, a missing data pointer is acceptable.
  EXPECT_TRUE(mex::isArrayAsAsked(mex::ArraySize{0, 0}, 0, false));
}

TEST(MexError, OneBasedIndicesAreTruncatedAndBoundedBeforeConversion) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    bool accepted;
    std::size_t position;
  };
  // The fraction is dropped before the bounds are checked: 10.99 becomes 10 and position 9, while
  // 0.99 becomes 0 and is refused.
  for (const Case& c : {Case{1, true, 0}, Case{1.9, true, 0}, Case{10, true, 9}, Case{10.99, true, 9},
                        Case{0.99, false, 0}, Case{0, false, 0}, Case{-0.5, false, 0}, Case{11, false, 0},
                        Case{nan, false, 0}, Case{inf, false, 0}, Case{-inf, false, 0}, Case{1e300, false, 0}}) {
    // 12345 lies outside the positions 0 to 9, so a write made on refusal would show.
    std::size_t out = 12345;
    EXPECT_EQ(mex::toZeroBasedIndex(c.value, 10, &out), c.accepted) << c.value;
    EXPECT_EQ(out, c.accepted ? c.position : 12345u) << c.value;
  }
  std::size_t out = 0;
  // With no elements even index 1 has nothing to point at.
  EXPECT_FALSE(mex::toZeroBasedIndex(1, 0, &out));
}

TEST(Reporter, RecordsTextTicksAndWarnings) {
  mex::RecordingReporter r;
  r.print("Tracking %d fibers (%d fibers per tick):\n", 81, 2);
  r.tick();
  r.tick();
  r.print("%s", "");
  r.warn("careful");
  // A tick adds one dot and an empty print adds nothing; the warning is kept apart from the text.
  EXPECT_EQ(r.text, "Tracking 81 fibers (2 fibers per tick):\n..");
  EXPECT_EQ(r.ticks, 2u);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0], "careful");
}
