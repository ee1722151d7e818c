/*
 * Checks the fixed-size records that the two header classes write and read, 528 bytes for a
 * statistic and 516 for an algorithm. Writes go into a buffer filled with 0xEE and are compared
 * whole with an expected image, so a byte left unwritten fails just as a wrong one does. Reads
 * start from bytes that hold no terminator, which shows that names stay bounded.
 */
#include "DTIPathwayAlgorithmHeader.h"
#include "DTIPathwayStatisticHeader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(DTIPathwayStatisticHeader, SerialisesFieldByFieldWithZeroPadding) {
  // The id has four different bytes, so a wrong byte order would show in the record.
  DTIPathwayStatisticHeader h("Length", "Cumulative length", true, 0x01020304);
  h._filter_flag_2 = 0;
  // Bytes after the terminator in memory must never reach a file.
  std::memset(h._path_name + 7, 'x', 20);
  // Names take 255 bytes each, so the second ends at 267 + 255 = 522 and two bytes remain before
  // the id at 524.
  std::memset(h._padding, 0x55, 2);
  std::vector<unsigned char> rec(528, 0xEE);
  h.serialize(rec.data());
  std::vector<unsigned char> expect(528, 0);
  expect[0] = 1;                                          // filter flag 1
  expect[4] = 1;                                          // per point
  std::memcpy(&expect[12], "Length", 6);                  // path name at 12
  std::memcpy(&expect[267], "Cumulative length", 17);     // point name at 267
  expect[524] = 4; expect[525] = 3; expect[526] = 2; expect[527] = 1;  // little-endian id
  EXPECT_EQ(rec, expect);
}

TEST(DTIPathwayStatisticHeader, ReadNamesAreForcedToBeTerminated) {
  std::vector<unsigned char> rec(528, 'A');
  DTIPathwayStatisticHeader h;
  h.deserialize(rec.data());
  EXPECT_EQ(h.getPathName(), std::string(254, 'A'));
  EXPECT_EQ(h.getPointName(), std::string(254, 'A'));
  EXPECT_EQ(h._path_name[254], '\0');
  EXPECT_EQ(h._stat_id, 0x41414141);
  // Long names are cut when set.
  h.setPathName(std::string(300, 'b'));
  EXPECT_EQ(h.getPathName().size(), 254u);
}

TEST(DTIPathwayAlgorithmHeader, SerialisesNameAndZeros) {
  DTIPathwayAlgorithmHeader h("Velquist");
  std::memset(h._reserved, 0x77, sizeof h._reserved);
  std::vector<unsigned char> rec(516, 0xEE);
  h.serialize(rec.data());
  std::vector<unsigned char> expect(516, 0);
  std::memcpy(expect.data(), "Velquist", 8);
  EXPECT_EQ(rec, expect);
  std::vector<unsigned char> junk(516, 'Z');
  DTIPathwayAlgorithmHeader r;
  r.deserialize(junk.data());
  EXPECT_EQ(r.getName(), std::string(254, 'Z'));
}
