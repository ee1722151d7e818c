/*
 * Runs the oblique slice sampler on an edge of length 5 and compares every coordinate, in a buffer
 * with no spare room, with values worked out by hand.
 */
#include "ObliqueSlicePoints.h"

#include <gtest/gtest.h>

#include <vector>

namespace mex = kelvane::mex;

TEST(ObliqueSlicePoints, FillsExactlyThreeBlocksOfPointsTimesRows) {
  mex::ObliqueSlice s;
  s.obB[0] = 3;
  s.obB[1] = 4;
  s.sagSize[0] = 10;
  s.sagSize[1] = 8;
  s.curSag = 2;
  ASSERT_EQ(mex::obliquePointsPerRow(s), 6u);
  const std::size_t rows = 12;
  std::vector<double> out(3 * 6 * rows);  // exactly sized
  mex::obliqueSlicePoints(s, rows, out.data());
  const std::size_t block = 6 * rows;
  for (std::size_t row = 0; row < rows; ++row)
    for (std::size_t k = 1; k <= 6; ++k) {
      const std::size_t e = row * 6 + (k - 1);
      // obB = (3, 4) has length 5, so a unit step along it is (0.6, 0.8). k starts at 1: the first
      // point lies one step in, not at the origin.
      EXPECT_NEAR(out[e], 0.6 * k, 1e-12);
      EXPECT_NEAR(out[block + e], 0.8 * k, 1e-12);
      EXPECT_NEAR(out[2 * block + e], static_cast<double>(row) - 5.0, 1e-12);
    }
  s.obB[0] = 4.5;
  s.obB[1] = 0;
  // Both counts are the whole part of the length plus one: 5 gives 6 and 4.5 gives 5.
  EXPECT_EQ(mex::obliquePointsPerRow(s), 5u);
}
