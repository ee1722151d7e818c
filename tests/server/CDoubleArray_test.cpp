/*
 * Checks which sizes the array accepts, how three indices map to its flat buffer and where access
 * is refused. Create must succeed before values can be stored; a refused Create leaves no buffer
 * and a total of 0, and after Free access fails again.
 */
#include "CDoubleArray.h"

#include <gtest/gtest.h>

#include <climits>

TEST(CDoubleArray, CreateRefusesNoValuesAndOverflow) {
  struct Case { int dims, s1, s2, s3; bool ok; int total; };
  // Sizes beyond dims are ignored, so {1, 5, 0, 0} is fine while {2, 3, 0, 1} is not. Signs must
  // be checked one by one, as -2 * -2 gives a plausible 4. 65536 * 65536 * 2 is 2^33, which would
  // wrap to 0 in 32 bits.
  const Case cases[] = {
      {1, 5, 0, 0, true, 5},        {2, 2, 3, 0, true, 6},     {3, 2, 3, 4, true, 24},
      {0, 5, 1, 1, false, 0},       {4, 1, 1, 1, false, 0},    {2, 3, 0, 1, false, 0},
      {1, -3, 1, 1, false, 0},      {2, -2, -2, 1, false, 0},  {3, 65536, 65536, 2, false, 0},
      {2, INT_MAX, 2, 1, false, 0},
  };
  for (const auto& c : cases) {
    CDoubleArray a;
    EXPECT_EQ(a.Create(c.dims, c.s1, c.s2, c.s3), c.ok) << c.dims << " " << c.s1 << " " << c.s2 << " " << c.s3;
    EXPECT_EQ(a.nTotalItems, c.total);
    EXPECT_EQ(a.fValues != nullptr, c.ok);
  }
}

TEST(CDoubleArray, IndexingIsFirstIndexFastest) {
  CDoubleArray a;
  ASSERT_TRUE(a.Create(3, 2, 3, 4));
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 2; ++i) ASSERT_TRUE(a.SetValue(100 * k + 10 * j + i, i, j, k));
  double v = 0;
  // Indices (1, 2, 3) give 1 + 2 * (2 + 3 * 3) = 23, the last of the 24 items, where the loop
  // stored 321.
  ASSERT_TRUE(a.GetAtAbsoluteIndex(&v, 1 + 2 * (2 + 3 * 3)));
  EXPECT_EQ(v, 321);
  EXPECT_FALSE(a.GetValue(&v, 2, 0, 0));
  EXPECT_FALSE(a.GetValue(&v, 0, 3, 0));
  EXPECT_FALSE(a.GetValue(&v, 0, 0, 4));
  EXPECT_FALSE(a.GetValue(&v, -1, 0, 0));
  EXPECT_FALSE(a.SetAtAbsoluteIndex(1, 24));
  EXPECT_FALSE(a.GetAtAbsoluteIndex(&v, -1));

  CDoubleArray one;
  ASSERT_TRUE(one.Create(1, 4));
  EXPECT_TRUE(one.SetValue(9, 3, 77, 77));  // one dimension ignores j and k
  EXPECT_FALSE(one.SetValue(9, 4, 0, 0));
}

TEST(CDoubleArray, CheckSizesComparesOnlyUsedDimensions) {
  CDoubleArray a;
  ASSERT_TRUE(a.Create(2, 3, 4, 1));
  EXPECT_TRUE(a.CheckSizes(2, 3, 4, 99));
  EXPECT_FALSE(a.CheckSizes(3, 3, 4, 1));
  EXPECT_FALSE(a.CheckSizes(2, 4, 3, 1));
  CDoubleArray b;
  ASSERT_TRUE(b.Create(1, 5));
  EXPECT_TRUE(b.CheckSizes(1, 5, 7, 7));
}

TEST(CDoubleArray, FreeAndEmptyAccessors) {
  CDoubleArray a;
  double v;
  EXPECT_FALSE(a.GetValue(&v, 0));
  ASSERT_TRUE(a.Create(1, 3));
  a.Free();
  EXPECT_EQ(a.nDimensions, 0);
  EXPECT_EQ(a.nSizes[0], 0);
  EXPECT_EQ(a.nTotalItems, 0);
  EXPECT_EQ(a.fValues, nullptr);
  EXPECT_FALSE(a.SetAtAbsoluteIndex(1, 0));
}
