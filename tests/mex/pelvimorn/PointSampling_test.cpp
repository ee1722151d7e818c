/*
 * Checks trilinear sampling at 1-based points, first on a small volume whose voxel values equal
 * their indices, then on a single voxel. Points within one voxel of the volume still get a value,
 * those further out or not finite get the bad value. The last test covers how a double becomes
 * that bad value in the volume's own type, which has to happen before sampling.
 */
#include "PointSampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace mex = kelvane::mex;

TEST(PointSampling, FaceRuleOnEveryAxisReadsOnlyTheVolume) {
  const std::size_t dims[3] = {4, 3, 2};
  std::vector<float> v(4 * 3 * 2);  // exactly sized
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i);
  auto at = [&](std::size_t x, std::size_t y, std::size_t z) { return v[x + 4 * (y + 3 * z)]; };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Positions run x, y, z with x fastest in memory. For x = 0.5 the line through voxels 0 and 1 is
  // continued to 0 - 0.5 * (1 - 0) = -0.5, whereas x = -0.5 takes the face value 0.
  struct Case {
    double p[3];
    float expected;
  } cases[] = {
      {{1, 1, 1}, at(0, 0, 0)},
      {{0.5, 1, 1}, at(0, 0, 0) - 0.5f * (at(1, 0, 0) - at(0, 0, 0))},  // (0, 1): extrapolated
      {{-0.5, 1, 1}, at(0, 0, 0)},                                       // (-1, 0]: the face
      {{4.5, 3.5, 2.5}, at(3, 2, 1)},                                    // [n, n + 1): the face
      {{4, 3, 2}, at(3, 2, 1)},
      {{1, -0.999, 1}, at(0, 0, 0)},
      {{-1, 1, 1}, -9},
      {{5, 1, 1}, -9},
      {{1, 4, 1}, -9},
      {{1, 1, 3}, -9},
      {{nan, 1, 1}, -9},
      {{1, std::numeric_limits<double>::infinity(), 1}, -9},
  };
  for (const Case& c : cases) {
    mex::PointSamplingSetup setup;
    setup.points = c.p;
    setup.count = 1;
    float out = 0;
    mex::samplePoints(v.data(), dims, setup, -9.0f, &out);
    EXPECT_FLOAT_EQ(out, c.expected) << c.p[0] << " " << c.p[1] << " " << c.p[2];
  }
}

TEST(PointSampling, OneVoxelVolumes) {
  const std::size_t dims[3] = {1, 1, 1};
  const std::uint8_t v = 77;
  // Points are stored as x, y, z triples. The second lies in the border on three axes and takes
  // the only voxel, even at x = 0.2, where a longer axis would extrapolate. In the third, x = 2.0
  // equals n + 1 and is outside.
  const double points[] = {1, 1, 1, 0.2, 1.9, -0.9, 2.0, 1, 1};
  mex::PointSamplingSetup setup;
  setup.points = points;
  setup.count = 3;
  std::uint8_t out[3];
  mex::samplePoints(&v, dims, setup, 5, out);
  EXPECT_EQ(out[0], 77);
  EXPECT_EQ(out[1], 77);
  EXPECT_EQ(out[2], 5);
}

// Converting a double outside the target's range straight to uint8 is undefined in C++. The
// expected values drop the fraction and wrap modulo 256: 300 - 256 = 44, -1 + 256 = 255. Both
// terms of the large sum are multiples of 256, which gives 0.
TEST(PointSampling, BadValuesConvertWithoutOverflow) {
  EXPECT_EQ(mex::uint8BadValue(300), 44);
  EXPECT_EQ(mex::uint8BadValue(-1), 255);
  EXPECT_EQ(mex::uint8BadValue(-0.7), 0);
  EXPECT_EQ(mex::uint8BadValue(255.99), 255);
  EXPECT_EQ(mex::uint8BadValue(std::ldexp(1.0, 70) + std::ldexp(1.0, 62)), 0);
  EXPECT_EQ(mex::uint8BadValue(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(mex::uint8BadValue(-std::numeric_limits<double>::infinity()), 0);

  // Floats next to the largest one are 2^104 apart. Adding 2^102 is less than half a step and
  // rounds back; adding 2^103 is exactly half, and the tie goes to infinity.
  const double largest = std::numeric_limits<float>::max();
  EXPECT_EQ(mex::singleBadValue(largest + std::ldexp(1.0, 102)), std::numeric_limits<float>::max());
  EXPECT_EQ(mex::singleBadValue(largest + std::ldexp(1.0, 103)), std::numeric_limits<float>::infinity());
  EXPECT_EQ(mex::singleBadValue(-1e300), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(mex::singleBadValue(0.1), 0.1f);
  EXPECT_TRUE(std::isnan(mex::singleBadValue(std::numeric_limits<double>::quiet_NaN())));
}
