/*
 * Checks byte-order storing and loading, the bounds-checked reader, the appending writer and the
 * commit step of whole-file saves. The byte tests compare against literal patterns first, so that
 * a store and a load with the same mistake cannot cancel out in the round trip.
 */
#include "AtomicFileWriter.h"
#include "ByteOrder.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kelvane;

TEST(ByteOrder, StoresKnownPatterns) {
  unsigned char b[8];
  storeLE<std::int32_t>(b, 0x01020304);
  EXPECT_EQ(std::vector<unsigned char>(b, b + 4), (std::vector<unsigned char>{4, 3, 2, 1}));
  storeBE<std::int32_t>(b, 0x01020304);
  EXPECT_EQ(std::vector<unsigned char>(b, b + 4), (std::vector<unsigned char>{1, 2, 3, 4}));
  storeBE<float>(b, 1.0f);  // 0x3F800000
  EXPECT_EQ(std::vector<unsigned char>(b, b + 4), (std::vector<unsigned char>{0x3F, 0x80, 0, 0}));
  storeLE<double>(b, -2.0);  // 0xC000000000000000
  EXPECT_EQ(b[7], 0xC0);
  EXPECT_EQ(b[0], 0);
}

TEST(ByteOrder, RoundTripsBitExactly) {
  unsigned char b[8];
  // Includes the negative zero, a subnormal (1e-310) and a NaN, whose bits are easily lost in
  // arithmetic or conversion.
  const double values[] = {0.0, -0.0, 1e-310, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(), -123.456};
  for (double v : values) {
    for (Endian e : {Endian::Little, Endian::Big}) {
      storeBytes(b, v, e);
      const double r = loadBytes<double>(b, e);
      // Compares bytes because == would reject the NaN and accept 0.0 for -0.0.
      EXPECT_EQ(0, std::memcmp(&v, &r, sizeof v));
    }
  }
  storeLE<std::int16_t>(b, -2);
  EXPECT_EQ(loadLE<std::int16_t>(b), -2);
}

TEST(ByteReader, RefusesReadsPastTheEnd) {
  // Six bytes hold one 32-bit value and leave two, too few for a second.
  const unsigned char data[6] = {1, 0, 0, 0, 9, 9};
  ByteReader r(data, sizeof data, Endian::Little);
  std::int32_t v = 0;
  ASSERT_TRUE(r.get(v));
  EXPECT_EQ(v, 1);
  EXPECT_EQ(r.remaining(), 2u);
  EXPECT_FALSE(r.get(v));
  EXPECT_FALSE(r.ok());
  // One byte would still fit in the two left, so this refusal comes from the earlier failure.
  EXPECT_FALSE(r.skip(1));  // a failed reader stays failed
}

TEST(ByteWriter, AppendsInOrder) {
  ByteWriter w(Endian::Big);
  w.put<std::uint16_t>(0x0102);
  w.putZeros(2);
  w.putBytes("ab", 2);
  EXPECT_EQ(w.bytes(), (std::vector<unsigned char>{1, 2, 0, 0, 'a', 'b'}));
}

TEST(AtomicFileWriter, ReplacesOnlyOnCommit) {
  test::TempDir dir;
  const std::string target = dir.file("data.bin");
  test::writeFileText(target, "old");
  {
    // The inner scope ends the writer's life before the target is read again.
    AtomicFileWriter w(target);
    ASSERT_TRUE(w.ok());
    ASSERT_TRUE(w.write(std::string("new contents")));
    // destroyed without commit: the old file stays
  }
  EXPECT_EQ(test::readFileText(target), "old");
  {
    AtomicFileWriter w(target);
    ASSERT_TRUE(w.write(std::string("new contents")));
    ASSERT_TRUE(w.commit());
  }
  EXPECT_EQ(test::readFileText(target), "new contents");
}

TEST(AtomicFileWriter, ReportsAnUnwritableTarget) {
  AtomicFileWriter w("/nonexistent-folder/x.bin");
  EXPECT_FALSE(w.ok());
  EXPECT_FALSE(w.write("x", 1));
  EXPECT_FALSE(w.commit());
  EXPECT_NE(w.error().find("/nonexistent-folder/x.bin"), std::string::npos);
}
