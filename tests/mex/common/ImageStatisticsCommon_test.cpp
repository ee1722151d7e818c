// One-pass extremes and the resampling modules' two boundary rules.
#include "MinMax.h"
#include "ResamplingRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace mex = kelvane::mex;

TEST(Extremes, OnePassWithTheStatisticsModulesNaNRule) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> v = {3, -1, nan, 7, 2};
  EXPECT_EQ(mex::extremes(v.data(), v.size()).min, -1);
  EXPECT_EQ(mex::extremes(v.data(), v.size()).max, 7);
  const std::vector<double> first = {nan, 1, 2};
  EXPECT_TRUE(std::isnan(mex::extremes(first.data(), 3).min));
  EXPECT_TRUE(std::isnan(mex::extremes(first.data(), 3).max));
  // Only strictly smaller values move the minimum: the first zero's sign stays.
  const std::vector<double> zeros = {0.0, -0.0, 1};
  EXPECT_FALSE(std::signbit(mex::extremes(zeros.data(), 3).min));
  // Longer runs, across the lanes of the pass: the same rule.
  std::vector<double> run(29);
  for (std::size_t i = 0; i < run.size(); ++i) run[i] = 1.0 + static_cast<double>((i * 7) % 29);
  run[13] = -0.0;
  run[21] = 0.0;
  run[26] = nan;
  run[17] = 40;
  EXPECT_TRUE(std::signbit(mex::extremes(run.data(), run.size()).min));
  EXPECT_EQ(mex::extremes(run.data(), run.size()).max, 40);
  run[5] = 0.0;  // now the first zero is +0
  EXPECT_FALSE(std::signbit(mex::extremes(run.data(), run.size()).min));
  run[28] = -3;  // in the tail after the lanes
  EXPECT_EQ(mex::extremes(run.data(), run.size()).min, -3);
  run[0] = nan;
  EXPECT_TRUE(std::isnan(mex::extremes(run.data(), run.size()).min));
  EXPECT_TRUE(std::isnan(mex::extremes(run.data(), run.size()).max));
  std::vector<double> nonPositive(20, -1.0);
  nonPositive[9] = -0.0;
  nonPositive[3] = 0.0;
  EXPECT_FALSE(std::signbit(mex::extremes(nonPositive.data(), 20).max));
  const double one = 5;
  EXPECT_EQ(mex::extremes(&one, 1).min, 5);
  EXPECT_EQ(mex::extremes(&one, 1).max, 5);
}

TEST(ResamplingRules, StrictAndClosedBordersAndNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  mex::AxisSample a{};
  // Strict, 1-based, n = 4: 1 <= u < 4.
  EXPECT_TRUE(mex::strictAxis(1.0, 4, &a));
  EXPECT_EQ(a.low, 0u);
  EXPECT_EQ(a.high, 1u);
  EXPECT_TRUE(mex::strictAxis(3.75, 4, &a));
  EXPECT_EQ(a.low, 2u);
  EXPECT_EQ(a.high, 3u);
  EXPECT_DOUBLE_EQ(a.fraction, 0.75);
  for (double u : {0.999, 4.0, -0.5, nan, inf, -inf}) EXPECT_FALSE(mex::strictAxis(u, 4, &a)) << u;
  EXPECT_FALSE(mex::strictAxis(1.0, 1, &a));  // one voxel: nothing lies strictly inside
  // Closed, 0-based, n = 4: 0 <= u <= 3, the last index held.
  EXPECT_TRUE(mex::closedAxis(3.0, 4, &a));
  EXPECT_EQ(a.low, 3u);
  EXPECT_EQ(a.high, 3u);
  EXPECT_TRUE(mex::closedAxis(0.0, 1, &a));
  for (double u : {-1e-9, 3.0000001, nan, inf}) EXPECT_FALSE(mex::closedAxis(u, 4, &a)) << u;

  // Trilinear, first dimension first: on grid points the values themselves.
  std::vector<double> v(2 * 3 * 2);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i * i);
  mex::AxisSample x{1, 1, 0}, y{0, 1, 0.5}, z{1, 1, 0};
  EXPECT_DOUBLE_EQ(mex::trilinear(v.data(), 2, 3, x, y, z), (v[1 + 6] + v[3 + 6]) / 2);
}
