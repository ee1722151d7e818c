// The pieces the registration modules share: jitter table and cursor, grid
// walk, uint8 sampler, Rohde transform, joint-histogram rule, stored copies.
#include "GridWalk.h"
#include "JitterTable.h"
#include "JointHistogram.h"
#include "RohdeTransform.h"
#include "SampleUint8.h"
#include "StoredArray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace mex = kelvane::mex;

namespace {

struct Point {
  float x, y, z;
};

// Collects the visited points in the order of the walk. Both walks take the same callback, so a
// plain and a jittered run over the same grid can be compared index by index.
std::vector<Point> walk(const std::size_t dims[3], const float s[3], bool jitter) {
  std::vector<Point> points;
  auto keep = [&](float x, float y, float z) { points.push_back({x, y, z}); };
  if (jitter)
    mex::walkJitteredGrid(dims, s, keep);
  else
    mex::walkGrid(dims, s, keep);
  return points;
}

}  // namespace

// The cursor steps first and reads afterwards. From position 0 the first use therefore returns
// entry 1, and entry 0 is reached on the 97th use.
TEST(JitterCursor, StartsAtZeroAndAdvancesBeforeEachUseWrappingAt97) {
  mex::JitterCursor c;
  EXPECT_EQ(c.next(), 0.891183f);  // entry 1
  EXPECT_EQ(c.next(), 0.488144f);
  // Two uses came before and this loop makes 94 more (k = 3 to 96), which leaves the cursor on the
  // last entry, 96.
  for (int k = 3; k < 97; ++k) c.next();
  EXPECT_EQ(c.position(), 96u);
  EXPECT_EQ(c.next(), 0.656619f);  // entry 0 after 97 uses
  EXPECT_EQ(c.next(), 0.891183f);
  // Entries in [0, 1) move a point by less than one step. As the walk stops below dim - step, a
  // jittered coordinate stays below dim, rounding aside.
  for (float v : mex::kJitterTable) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LT(v, 1.0f);
  }
}

TEST(GridWalk, VisitsOneToBelowDimMinusStepXFastest) {
  const std::size_t dims[3] = {5, 4, 6};
  const float s[3] = {1, 1, 2};
  const auto points = walk(dims, s, false);
  // x: 1, 2, 3 (< 4); y: 1, 2 (< 3); z: 1, 3 (< 4).
  ASSERT_EQ(points.size(), 3u * 2u * 2u);
  // With three x values per row, index 3 is the first point of the second row, where y has moved
  // on to 2.
  EXPECT_EQ(points[0].x, 1.0f);
  EXPECT_EQ(points[1].x, 2.0f);
  EXPECT_EQ(points[3].y, 2.0f);
  EXPECT_EQ(points.back().z, 3.0f);
  // A step of X - 1 along x leaves nothing to visit.
  const float wide[3] = {4, 1, 1};
  // The walk starts at 1 and must stay below 5 - 4 = 1, so not even the first x qualifies, and one
  // empty axis empties the whole walk.
  EXPECT_TRUE(walk(dims, wide, false).empty());
}

TEST(GridWalk, JitterMovesEachPointByTheNextThreeEntries) {
  const std::size_t dims[3] = {6, 6, 6};
  const float s[3] = {2, 1.5f, 1};
  const auto exact = walk(dims, s, false);
  const auto jittered = walk(dims, s, true);
  ASSERT_EQ(exact.size(), jittered.size());
  // Point i takes entries 3i + 1, 3i + 2 and 3i + 3 for x, y and z, scaled by the step of that
  // axis. The grid has 2 * 3 * 4 = 24 points, so entries 1 to 72 are used here; the wrap belongs
  // to the cursor test above.
  for (std::size_t i = 0; i < exact.size(); ++i) {
    EXPECT_EQ(jittered[i].x, exact[i].x + mex::kJitterTable[(3 * i + 1) % 97] * s[0]);
    EXPECT_EQ(jittered[i].y, exact[i].y + mex::kJitterTable[(3 * i + 2) % 97] * s[1]);
    EXPECT_EQ(jittered[i].z, exact[i].z + mex::kJitterTable[(3 * i + 3) % 97] * s[2]);
  }
}

TEST(GridWalk, RefusesStepsThatCannotMoveEveryCoordinate) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // A walk adds the step until the bound is passed, so a step that is zero, negative or not a
  // number would not bring it to an end.
  for (float bad : {0.0f, -1.0f, nan, inf, -inf}) EXPECT_FALSE(mex::isWalkableSpacing(bad, 10)) << bad;
  // Floats between 16 and 32 lie 2^-19 apart. That is the smallest step certain to change a
  // coordinate just below 24; coordinates nearer 1 are spaced more finely.
  const float ulp24 = std::nextafter(24.0f, 100.0f) - 24.0f;
  EXPECT_TRUE(mex::isWalkableSpacing(ulp24, 24));
  EXPECT_FALSE(mex::isWalkableSpacing(ulp24 / 2, 24));  // 23.x + ulp/2 may round back
  // A dimension of 0 has no coordinate to move, so an ordinary positive step passes.
  EXPECT_TRUE(mex::isWalkableSpacing(0.5f, 0));

  const std::size_t dims[3] = {24, 5, 5};
  const double given[3] = {1, 1, 1};
  float s[3];
  EXPECT_TRUE(mex::toWalkableSpacing(given, dims, s));
  // The check has to hold after narrowing to float: 1e300 has no finite float and 1e-50 becomes 0,
  // although both are ordinary positive doubles.
  for (double bad : {1e300, 1e-50, -2.0}) {
    const double g[3] = {1, bad, 1};
    EXPECT_FALSE(mex::toWalkableSpacing(g, dims, s)) << bad;
  }
}

TEST(SampleUint8, TrilinearInsideAndTheLastPlaneAlone) {
  const std::size_t X = 3, Y = 2, Z = 2;
  std::vector<std::uint8_t> data(X * Y * Z);  // exactly sized: the sanitizer sees any read beyond
  // The twelve voxels hold 0, 10, ... 110, so each value tells which voxel was read and still fits
  // in a byte.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(10 * i);
  mex::Uint8Volume v;
  v.data = data.data();
  v.dims[0] = X;
  v.dims[1] = Y;
  v.dims[2] = Z;
  auto at = [&](std::size_t x, std::size_t y, std::size_t z) { return data[x + X * (y + Y * z)]; };
  // Sample coordinates count from 1 and at() counts from 0, so (2, 1, 1) is voxel (1, 0, 0) with
  // the value 10.
  EXPECT_DOUBLE_EQ(mex::sampleUint8<double>(v, 2, 1, 1), at(1, 0, 0));
  EXPECT_DOUBLE_EQ(mex::sampleUint8<double>(v, 1.5, 1.5, 1.5),
                   (at(0, 0, 0) + at(1, 0, 0) + at(0, 1, 0) + at(1, 1, 0) + at(0, 0, 1) + at(1, 0, 1) + at(0, 1, 1) +
                    at(1, 1, 1)) / 8.0);
  // On the last plane of every axis: that voxel alone.
  EXPECT_DOUBLE_EQ(mex::sampleUint8<double>(v, 3, 2, 2), at(2, 1, 1));
  // x and z sit on their last planes and only y is interpolated: 0.75 * 80 + 0.25 * 110 = 87.5.
  EXPECT_FLOAT_EQ(mex::sampleUint8<float>(v, 3.0f, 1.25f, 2.0f), 0.75f * at(2, 0, 1) + 0.25f * at(2, 1, 1));
  // Rounded just past it: still that plane.
  EXPECT_DOUBLE_EQ(mex::sampleUint8<double>(v, std::nextafter(3.0, 4.0), 2, 2), at(2, 1, 1));
}

TEST(RohdeTransform, RigidPartAndTheWarpedAxisOfEachRule) {
  double p[15] = {1, 2, 3, 0, 0, std::acos(-1.0) / 2};  // a quarter turn about z, then a shift
  double out[3];
  // The quarter turn takes (1, 0, 0) to (0, -1, 0); adding the shift (1, 2, 3) gives (1, 1, 3).
  mex::RohdeTransform<double>(p, mex::PhaseEncodeRule::NamedAxisOnly).apply(1, 0, 0, out);
  EXPECT_NEAR(out[0], 1, 1e-12);
  EXPECT_NEAR(out[1], 1, 1e-12);  // x'' = c4 c5 x + c4 s5 y: (1, 0) -> (0, -1) before the shift
  EXPECT_NEAR(out[2], 3, 1e-12);

  // Only p6 (d = p6 * x''): which coordinate loses d.
  double w[15] = {0, 0, 0, 0, 0, 0, 0.5};
  // axis is the coordinate that loses d, or -1 when none does. The two rules differ where p14
  // names no axis: for 0 or NaN, NamedAxisOnly leaves the point alone and YUnlessXOrZ falls back
  // to y. The fraction of p14 is dropped, so 2.9 counts as 2, the y axis.
  struct Case {
    double p14;
    mex::PhaseEncodeRule rule;
    int axis;
  } cases[] = {{1, mex::PhaseEncodeRule::NamedAxisOnly, 0},  {2.9, mex::PhaseEncodeRule::NamedAxisOnly, 1},
               {3, mex::PhaseEncodeRule::NamedAxisOnly, 2},  {0, mex::PhaseEncodeRule::NamedAxisOnly, -1},
               {4, mex::PhaseEncodeRule::NamedAxisOnly, -1}, {NAN, mex::PhaseEncodeRule::NamedAxisOnly, -1},
               {1, mex::PhaseEncodeRule::YUnlessXOrZ, 0},    {3, mex::PhaseEncodeRule::YUnlessXOrZ, 2},
               {0, mex::PhaseEncodeRule::YUnlessXOrZ, 1},    {NAN, mex::PhaseEncodeRule::YUnlessXOrZ, 1},
               {-7, mex::PhaseEncodeRule::YUnlessXOrZ, 1}};
  for (const Case& c : cases) {
    // The selector must be stored before the transform is built from w on the next line.
    w[14] = c.p14;
    mex::RohdeTransform<double>(w, c.rule).apply(2, 3, 4, out);
    // With zero angles and shifts x'' is the given x, so d = 0.5 * 2 = 1 and the chosen coordinate
    // drops by exactly 1.
    const double given[3] = {2, 3, 4};
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(out[k], given[k] - (k == c.axis ? 1 : 0)) << c.p14;
  }

  // Single and double precision agree to single's precision.
  const double q[15] = {0.3, -0.2, 0.1, 0.05, -0.04, 0.03, 1e-3, 2e-3, -1e-3, 1e-5, 2e-5, -1e-5, 3e-5, 1e-5, 2};
  float of[3];
  mex::RohdeTransform<float>(q, mex::PhaseEncodeRule::NamedAxisOnly).apply(40.5f, 20.25f, 10.0f, of);
  mex::RohdeTransform<double>(q, mex::PhaseEncodeRule::NamedAxisOnly).apply(40.5, 20.25, 10.0, out);
  // Near 40 neighbouring floats are about 4e-6 apart, so 1e-4 leaves room for a few rounded
  // operations.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(of[k], out[k], 1e-4);
}

TEST(JointHistogram, SplitsTheSourceValueAndRoundsTheTarget) {
  std::vector<double> h(256 * 256);
  // The source value f picks the row and runs fastest; the target value g picks the column.
  auto cell = [&](int f, int g) { return h[f + 256 * g]; };
  mex::addJointSample(h.data(), 10.25, 20.4, 2.0);
  // Row 10 gets 0.75 of the weight 2 and row 11 gets 0.25. The target 20.4 is not split:
  // floor(20.4 + 0.5) is column 20.
  EXPECT_DOUBLE_EQ(cell(10, 20), 1.5);
  EXPECT_DOUBLE_EQ(cell(11, 20), 0.5);
  mex::addJointSample(h.data(), 254.5, 254.5, 1.0);  // column floor(255.0)
  EXPECT_DOUBLE_EQ(cell(254, 255), 0.5);
  EXPECT_DOUBLE_EQ(cell(255, 255), 0.5);
  mex::addJointSample(h.data(), 255.0, 255.0, 1.0);  // nothing beyond the last row
  // A source of exactly 255 has no fraction, so its whole weight goes to row 255. Cell (255, 255)
  // is the last element of h, and a share for row 256 would fall outside the table.
  EXPECT_DOUBLE_EQ(cell(255, 255), 1.5);
  double total = 0;
  for (double v : h) total += v;
  // The three weights 2 + 1 + 1 are all found again, so splitting loses nothing.
  EXPECT_DOUBLE_EQ(total, 4.0);
}

TEST(StoredArray, ReplacesKeepsOnFailureAndReleases) {
  mex::StoredArray<std::uint8_t> s;
  EXPECT_TRUE(s.empty());
  const std::vector<std::uint8_t> a = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(s.replace(a.data(), a.size(), {1, 2, 3}));
  EXPECT_EQ(s.dim(2), 3u);
  // Dimensions past the stored ones read as 1, so callers can ask for more axes than were given.
  EXPECT_EQ(s.dim(5), 1u);
  // No vector can hold this many: refused before anything is read, the old copy kept.
  EXPECT_FALSE(s.replace(nullptr, std::numeric_limits<std::size_t>::max(), {9, 9, 9}));
  // The refused call must not leave its {9, 9, 9} behind; dimensions and data change together or
  // not at all.
  EXPECT_EQ(s.dims(), (std::vector<std::size_t>{1, 2, 3}));
  EXPECT_EQ(std::vector<std::uint8_t>(s.data(), s.data() + s.size()), a);
  // A smaller copy reuses the buffer.
  const std::vector<std::uint8_t> b = {7, 8};
  ASSERT_TRUE(s.replace(b.data(), b.size(), {2, 1, 1}));
  EXPECT_EQ(s.size(), 2u);
  EXPECT_EQ(s.data()[1], 8);
  s.release();
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.size(), 0u);
}
