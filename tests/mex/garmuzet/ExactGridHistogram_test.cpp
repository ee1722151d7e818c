// garmuzet: fendrovul's joint histogram on the exact grid. With a whole
// translation every sample falls on voxels, so the histogram is a count of
// voxel pairs; spacings and weight volumes it cannot use are refused.
#include "AffineHistogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "MexError.h"
#include "MexKernelTest.h"

namespace mex = kelvane::mex;
using kelvane::test::refusalOf;

namespace {

// Owns its voxels with x running fastest; view() lends them out, so a Volume must outlive its
// views.
struct Volume {
  // Values stay in 0..250, so they fit a byte and a 256-bin axis. With seed 1 the first voxels are
  // 11, 48 and 85; the seed shifts the pattern so that the three volumes differ.
  Volume(std::size_t x, std::size_t y, std::size_t z, int seed) : data(x * y * z) {
    dims[0] = x, dims[1] = y, dims[2] = z;
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 37 + seed * 11) % 251);
  }
  mex::Uint8Volume view() const {
    mex::Uint8Volume v;
    v.data = data.data();
    for (int k = 0; k < 3; ++k) v.dims[k] = dims[k];
    return v;
  }
  // In a 9 by 8 by 7 volume, at(2, 1, 1) reads data[1], at(1, 2, 1) data[9] and at(1, 1, 2)
  // data[72].
  std::uint8_t at(std::size_t x, std::size_t y, std::size_t z) const {  // 1-based
    return data[(x - 1) + dims[0] * ((y - 1) + dims[1] * (z - 1))];
  }
  std::size_t dims[3];
  std::vector<std::uint8_t> data;
};

}  // namespace

TEST(ExactGridHistogram, WholeTranslationsCountVoxelPairs) {
  const Volume target(9, 8, 7, 1), source(10, 8, 7, 2), weights(9, 8, 7, 3);
  for (std::size_t step : {1, 2}) {
    // The matrix is stored by columns, so the x translation is element 12.
    const double matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};  // x + 1
    const double skips[3] = {double(step), 1, double(step)};
    float spacing[3];
    mex::gridSpacing(skips, target.view(), spacing);
    std::vector<double> got(256 * 256, 0.0), want(256 * 256, 0.0);
    mex::affineJointHistogram(target.view(), source.view(), matrix, spacing, weights.view(), false, got.data());
    // A point counts only while the next step stays below the last voxel: along z, step 1 visits 1
    // to 5 and step 2 visits 1 and 3.
    for (std::size_t z = 1; z + step < 7; z += step)
      for (std::size_t y = 1; y + 1 < 8; ++y)
        for (std::size_t x = 1; x + step < 9; x += step)
          if (x + 1 < 10) want[source.at(x + 1, y, z) + 256 * target.at(x, y, z)] += weights.at(x, y, z) / 255.0;
    for (std::size_t k = 0; k < want.size(); ++k) ASSERT_NEAR(got[k], want[k], 1e-12) << k;
  }
}

TEST(ExactGridHistogram, RefusesSpacingsAndWeightVolumesItCannotUse) {
  const Volume target(9, 8, 7, 1), weights(9, 8, 7, 3), other(9, 8, 6, 3);
  // The matching size must pass: an exception here would fail the test.
  mex::checkWeightVolume(weights.view(), target.view());
  EXPECT_EQ(refusalOf([&] { mex::checkWeightVolume(other.view(), target.view()); }),
            "Weight volume must match the first volume's size.");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  float spacing[3];
  // As floats, 1e-300 becomes zero and 1e39 is out of range; 1e-7 is still a positive float, yet
  // must be refused too.
  for (double bad : {0.0, -1.0, nan, std::numeric_limits<double>::infinity(), 1e-300, 1e-7, 1e39}) {
    const double skips[3] = {1, bad, 1};
    EXPECT_EQ(refusalOf([&] { mex::gridSpacing(skips, target.view(), spacing); }), "Invalid skips.") << bad;
  }
  const double skips[3] = {0.5, 8, 1e6};  // a spacing beyond the volume walks no point: accepted
  mex::gridSpacing(skips, target.view(), spacing);
  EXPECT_EQ(spacing[1], 8.0f);
}
