// Region files read by "apply_roi": colour, bounding box, mask and the point
// test, and the files that are refused.
#include "CROI.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using kelvane::test::TempDir;
using kelvane::test::writeFileText;

namespace {

// One file and what loading it should give. Refused rows leave the arrays empty, as only the
// result is checked for them.
struct LoadCase {
  const char* name;
  std::string text;
  bool loaded;
  int color[3];
  int min[3], max[3], size[3];
  int points;
};

// A file is one number, three colour values and then records of four numbers, x, y and z first.
// Sizes are max - min + 1, so x from 10 to 12 gives 3. Points count records, not distinct voxels:
// the same voxel twice gives 2. Text at the start of a record ends the list, but text inside one
// refuses the file.
TEST(RegionFile, LoadTable) {
  // The 17-byte row holds a complete record and is refused for its length alone, which is why
  // other short refused rows are padded with blanks. The last two rows test derived values: an
  // extent of 4000000001, and 1291 * 1291 * 1291 = 2151685171 voxels, both above 2147483647. A
  // side of 1290 would still fit.
  const LoadCase cases[] = {
      {"colour bytes are the low bytes", "0 300 20 -1\n1 2 3 0\n", true, {44, 20, 255}, {1, 2, 3}, {1, 2, 3},
       {1, 1, 1}, 1},
      {"box and extents", "9 10 20 30\n10 5 7 0\n12 5 8 0\n11 5 7 0\n", true, {10, 20, 30}, {10, 5, 7}, {12, 5, 8},
       {3, 1, 2}, 3},
      {"negative coordinates", "1 1 2 3 -4 -5 -6 9 -2 -5 -6 9", true, {1, 2, 3}, {-4, -5, -6}, {-2, -5, -6},
       {3, 1, 1}, 2},
      {"line breaks and tabs are whitespace", "7\n255\t0\r\n0\n\n3 4 5 6\n3 4 5 6", true, {255, 0, 0}, {3, 4, 5},
       {3, 4, 5}, {1, 1, 1}, 2},
      {"text where a record would start ends the records", "0 1 2 3\n4 5 6 0\n7 8 9 0\n# end\n1 1 1 1\n", true,
       {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {4, 4, 4}, 2},
      {"signs", "+0 +1 -0 +2 +10 -3 +4 +0", true, {1, 0, 2}, {10, -3, 4}, {10, -3, 4}, {1, 1, 1}, 1},
      // Refused.
      {"17 bytes", "0 1 2 3 4 5 6 7  ", false, {}, {}, {}, {}, 0},
      {"no colour", "                  5 ", false, {}, {}, {}, {}, 0},
      {"colour broken by text", "0 1 x 3 4 5 6 7 8 9", false, {}, {}, {}, {}, 0},
      {"no first record", "0 10 20 30                ", false, {}, {}, {}, {}, 0},
      {"first record of three numbers", "0 10 20 30 1 2 3          ", false, {}, {}, {}, {}, 0},
      {"last record of one number", "0 1 2 3 40 50 60 0 7", false, {}, {}, {}, {}, 0},
      {"last record of three numbers", "0 1 2 3 4 5 6 0 7 8 9", false, {}, {}, {}, {}, 0},
      {"record broken by text", "0 1 2 3 4 5 6 0 7 8 x 0", false, {}, {}, {}, {}, 0},
      {"record broken by a decimal point", "0 1 2 3 4 5 6 0 7.5 8 9 0", false, {}, {}, {}, {}, 0},
      {"number beyond the int range", "0 1 2 3 4 5 2147483648 0", false, {}, {}, {}, {}, 0},
      {"negative number beyond the int range", "0 1 2 3 -2147483649 5 6 0", false, {}, {}, {}, {}, 0},
      {"colour beyond the int range", "0 99999999999999999999 2 3 4 5 6 0", false, {}, {}, {}, {}, 0},
      {"extent beyond the int range", "0 1 2 3 -2000000000 0 0 0 2000000000 0 0 0", false, {}, {}, {}, {}, 0},
      {"voxel count beyond the int range", "0 1 2 3 0 0 0 0 1290 1290 1290 0", false, {}, {}, {}, {}, 0},
  };
  TempDir dir;
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("region.txt");
    writeFileText(path, c.text);
    // A new region for each row, so nothing from the previous file can make a refused one look
    // loaded.
    CROI roi;
    EXPECT_EQ(roi.Load(path), c.loaded);
    EXPECT_EQ(roi.IsLoaded(), c.loaded);
    if (!c.loaded) {
      // The point test may be called with nothing loaded and then answers false.
      EXPECT_FALSE(roi.PointInROI(0, 0, 0));
      continue;
    }
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(roi.GetColor(a), c.color[a]) << a;
      EXPECT_EQ(roi.GetMin(a), c.min[a]) << a;
      EXPECT_EQ(roi.GetMax(a), c.max[a]) << a;
      EXPECT_EQ(roi.GetSize(a), c.size[a]) << a;
    }
    EXPECT_EQ(roi.GetNumPoints(), c.points);
  }
}

TEST(RegionFile, MissingFileAndFailedReloadLeaveNothingLoaded) {
  TempDir dir;
  CROI roi;
  EXPECT_FALSE(roi.Load(dir.file("absent.txt")));
  const std::string good = dir.file("good.txt"), bad = dir.file("bad.txt");
  writeFileText(good, "0 10 20 30 4 5 6 0\n");
  // Ends two numbers into its second record, so the fault shows up only after a valid first one.
  writeFileText(bad, "0 10 20 30 4 5 6 0 7 8\n");
  ASSERT_TRUE(roi.Load(good));
  EXPECT_TRUE(roi.PointInROI(4, 5, 6));
  // A failed load also discards the region that was there before; callers cannot fall back on the
  // old one.
  EXPECT_FALSE(roi.Load(bad));
  EXPECT_FALSE(roi.IsLoaded());
  EXPECT_FALSE(roi.PointInROI(4, 5, 6));
  // Shows that the object can be loaded again after a failure; Free then has the same effect on
  // the point test.
  ASSERT_TRUE(roi.Load(good));
  roi.Free();
  EXPECT_FALSE(roi.PointInROI(4, 5, 6));
}

// A point must lie within the box as a real number before it is truncated to a voxel. Truncation
// alone would accept 12.5 as voxel 12, 5.9 as 5 and -1.5 as -1, all of which belong to voxels in
// the file. Inside the box the mask decides: the box has 14 * 1 * 2 = 28 cells and only four are
// set.
TEST(RegionFile, PointInROI) {
  TempDir dir;
  const std::string path = dir.file("region.txt");
  // Voxels (10, 5, 7), (12, 5, 8), (11, 5, 7) and (-1, 5, 8): x -1 to 12.
  writeFileText(path, "0 1 2 3\n10 5 7 0\n12 5 8 0\n11 5 7 0\n-1 5 8 0\n");
  CROI roi;
  ASSERT_TRUE(roi.Load(path));
  // NaN and infinity have to be turned away before any conversion to int, which is undefined for
  // them. NaN makes every ordered comparison false, so a test written as "below min or above max"
  // would let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Query {
    double x, y, z;
    bool inside;
  };
  const Query queries[] = {
      {11.9, 5.0, 7.5, true},    // voxel (11, 5, 7)
      {11.9, 5.0, 8.2, false},   // voxel (11, 5, 8) is not in the file
      {12.0, 5.0, 8.0, true},    // exactly on the maxima
      {12.5, 5.0, 8.0, false},   // past the x maximum
      {12.0, 5.0, 8.5, false},   // past the z maximum
      {10.0, 5.9, 7.0, false},   // past the y maximum (5)
      {10.0, 4.9, 7.0, false},   // below the y minimum
      {-1.0, 5.0, 8.0, true},    // on the x minimum
      {-0.5, 5.0, 8.0, false},   // truncates to voxel (0, 5, 8)
      {-1.5, 5.0, 8.0, false},   // below the x minimum
      {nan, 5.0, 7.0, false},
      {10.0, nan, 7.0, false},
      {10.0, 5.0, inf, false},
      {-inf, 5.0, 7.0, false},
  };
  for (const Query& q : queries)
    EXPECT_EQ(roi.PointInROI(q.x, q.y, q.z), q.inside) << q.x << ", " << q.y << ", " << q.z;
}

}  // namespace
