#include "SagittalSlicePoints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace mex = kelvane::mex;

TEST(SagittalSlicePoints, ZeroAnglesGiveTheGridAndAQuarterTurnTurnsIt) {
  const std::size_t A = 5, B = 3;
  std::vector<double> out(3 * A * B);  // exactly sized
  mex::sagittalSlicePoints(A, B, 0, 0, 4, out.data());
  for (std::size_t i = 0; i < A; ++i)
    for (std::size_t j = 0; j < B; ++j) {
      EXPECT_EQ(out[B * i + j], i);
      EXPECT_EQ(out[A * B + B * i + j], j);
      EXPECT_EQ(out[2 * A * B + B * i + j], 4);
    }
  // aTheta a quarter turn: x stays at the centre a2, z runs against i.
  mex::sagittalSlicePoints(A, B, std::acos(-1.0) / 2, 0, 4, out.data());
  EXPECT_NEAR(out[B * 4], 2, 1e-12);
  EXPECT_NEAR(out[2 * A * B + B * 4], 4 + (2.0 - 4), 1e-12);
}
