#include "BilinearResampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace mex = kelvane::mex;

TEST(BilinearResampling, OutsideTakesTheFirstOutputElementAsItStands) {
  const std::vector<double> T = {1, 2, 3, 4, 5, 6};  // 2 x 3, exactly sized
  std::vector<double> out(6);
  // Element 1 inside at (1.5, 2.5): its value goes to the outside elements 3 and 5.
  const std::vector<double> X = {1.5, 2, 0.9, 1, std::nan(""), 2}, Y = {2.5, 3, 1, 1, 1, 3.001};
  mex::resampleBilinear(T.data(), 2, 3, X.data(), Y.data(), 6, out.data());
  const double first = ((3 + 5) / 2.0 + (4 + 6) / 2.0) / 2;
  EXPECT_DOUBLE_EQ(out[0], first);
  EXPECT_DOUBLE_EQ(out[1], 6);
  EXPECT_DOUBLE_EQ(out[2], first);
  EXPECT_DOUBLE_EQ(out[3], 1);
  EXPECT_DOUBLE_EQ(out[4], first);
  EXPECT_DOUBLE_EQ(out[5], first);
  // Element 1 outside: 0 there and for the others outside.
  const std::vector<double> X2 = {3, 2, 5, 1, 1, 1};
  mex::resampleBilinear(T.data(), 2, 3, X2.data(), Y.data(), 6, out.data());
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[2], 0);
  EXPECT_DOUBLE_EQ(out[1], 6);
}
