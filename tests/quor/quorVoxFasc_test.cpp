// Fascicle voxelisation: thin and tube steps, merging, whole pathways.
#include "quorVoxFasc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "QuorTestUtil.h"
#include "DTIMath.h"
#include "quorVecVoxFasc.h"

using quortest::line;
using quortest::pathway;
using quortest::Points;

namespace {

constexpr double kPi = 3.141592653589793;

// 1 mm voxels, subvolume = image voxels 0..9 on every axis.
struct Grid {
  quorData I;
  Grid() { quortest::setGrid(I, {0, 9, 0, 9, 0, 9}, 1, 1, 1); }
};

// Volume of a tube of diameter d and length L, pi/4 · d² · L. The product is formed in double and
// rounded to float once at the end, since some tests compare it with the computed volume bit for
// bit. With d = L = 1 it gives 0.7853982.
float tubeVolume(float d, float L) { return static_cast<float>(double(d) * (double(d) * kPi) * 0.25 * double(L)); }

}  // namespace

TEST(quorVoxFasc, TubeStepWithinOneVoxel) {
  Grid g;
  auto q = pathway({{0.1f, 0.5f, 0.5f}, {0.9f, 0.5f, 0.5f}});
  quorVoxFasc vf;
  ASSERT_TRUE(vf.voxelizePointPair3(q.get(), 0, g.I, 1.0f));
  ASSERT_EQ(vf.size(), 1u);
  EXPECT_EQ(vf.vV[0], (quorVoxel{0, 0, 0}));
  EXPECT_EQ(vf.vT[0], Vector3<float>(1, 0, 0));
  EXPECT_EQ(vf.vF[0], 0);
  // The length is taken from the stored points, not written as 0.8: in float, 0.9 - 0.1 need not
  // round to 0.8f, and this comparison has no tolerance. The whole volume goes to the one voxel
  // because both ends lie in it.
  EXPECT_EQ(vf.vP[0], tubeVolume(1.0f, (q->getPointV(1) - q->getPointV(0)).length()));
  // Diameter 1 and length 1 inside one 2 mm voxel: pi/4.
  quorData wide;
  quortest::setGrid(wide, {0, 9, 0, 9, 0, 9}, 2, 2, 2);
  quorVoxFasc one;
  auto m = pathway({{0.5f, 0.5f, 0.5f}, {1.5f, 0.5f, 0.5f}});
  ASSERT_TRUE(one.voxelizePointPair3(m.get(), 0, wide, 1.0f));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one.vP[0], 0.7853982f);
}

// The expected shares amount to eleven samples at t = 0, 0.1, ..., 1, both ends included. From x =
// 0.65 the fourth sample is at 0.95, still in voxel 0, and the fifth at 1.05, in voxel 1, which
// gives 4 and 7 samples. Both entries carry segment number 0 in vF, as one segment produced them.
TEST(quorVoxFasc, TubeStepSharesBySamples) {
  Grid g;
  // Enters voxel 1 between t = 0.3 and 0.4: 4/11 and 7/11 of the volume.
  auto p = pathway({{0.65f, 0.5f, 0.5f}, {1.65f, 0.5f, 0.5f}});
  quorVoxFasc vf;
  ASSERT_TRUE(vf.voxelizePointPair3(p.get(), 0, g.I, 1.0f));
  ASSERT_EQ(vf.size(), 2u);
  const float V = tubeVolume(1.0f, 1.0f);
  EXPECT_EQ(vf.vV[0], (quorVoxel{0, 0, 0}));
  EXPECT_EQ(vf.vV[1], (quorVoxel{1, 0, 0}));
  EXPECT_FLOAT_EQ(vf.vP[0], 4.0f * V / 11.0f);
  EXPECT_FLOAT_EQ(vf.vP[1], 7.0f * V / 11.0f);
  EXPECT_EQ(vf.vF, (std::vector<int>{0, 0}));
}

// A segment that cannot be placed returns false yet still leaves one entry, so the lists are not
// empty after a failure. The entry names voxel (0, 0, 0), which is also a real voxel; what sets it
// apart is its zero volume and an orientation of (3, 0, 0), longer than any unit direction. The
// grid spans 0 to 10 mm, so 10.5 and -0.5 are outside.
TEST(quorVoxFasc, UnplacedSegmentsLeaveThePlaceholder) {
  Grid g;
  struct Case {
    const char* what;
    Points pts;
  } cases[] = {{"0.005 mm long", {{4.5f, 4.5f, 4.5f}, {4.505f, 4.5f, 4.5f}}},
               {"end outside", {{4.5f, 4.5f, 4.5f}, {10.5f, 4.5f, 4.5f}}},
               {"start outside", {{-0.5f, 4.5f, 4.5f}, {0.5f, 4.5f, 4.5f}}},
               {"not a number", {{4.5f, 4.5f, 4.5f}, {std::nanf(""), 4.5f, 4.5f}}}};
  for (const Case& c : cases) {
    auto p = pathway(c.pts);
    quorVoxFasc vf;
    EXPECT_FALSE(vf.voxelizePointPair3(p.get(), 0, g.I, 1.0f)) << c.what;
    ASSERT_EQ(vf.size(), 1u) << c.what;
    EXPECT_EQ(vf.vV[0], (quorVoxel{0, 0, 0}));
    EXPECT_EQ(vf.vT[0], Vector3<float>(3, 0, 0));
    EXPECT_EQ(vf.vP[0], 0.0f);
    EXPECT_EQ(vf.vF[0], 0);
  }
}

TEST(quorVoxFasc, TubeSharesAddUpToTheSegmentVolume) {
  Grid g;
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(0.0f, 9.999f), d(0.3f, 2.5f);
  for (int n = 0; n < 20000; ++n) {
    const Vector3<float> a(u(rng), u(rng), u(rng));
    const Vector3<float> dir(u(rng) - 5.0f, u(rng) - 5.0f, u(rng) - 5.0f);
    // The factor runs from 0.02 to 2.72 with n, so segments range from a fraction of a voxel to
    // many voxels. Point a is inside the grid by construction, but b often is not.
    const Vector3<float> b = a + dir * (0.02f + 0.3f * static_cast<float>(n % 10));
    quorVoxel vb;
    // Segments that end outside or are shorter than 0.01 mm would only give the placeholder, so
    // they are passed over. The conversion also leaves b's voxel in vb for the check on the last
    // entry.
    if (!g.I.convertMM2SubVolInd(b, vb) || (b - a).length() < 0.01f) continue;
    auto p = pathway({a, b});
    const float diameter = d(rng);
    quorVoxFasc vf;
    ASSERT_TRUE(vf.voxelizePointPair3(p.get(), 0, g.I, diameter));
    const float V = tubeVolume(diameter, (b - a).length());
    float sum = 0.0f;
    for (float v : vf.vP) {
      EXPECT_GT(v, 0.0f);
      sum += v;
    }
    // The shares are floats rounded one by one, so their sum can miss V slightly. The relative
    // term covers that, and the absolute one keeps the bound usable for very small tubes.
    EXPECT_NEAR(sum, V, 4e-6f * V + 1e-7f) << n;
    // The voxels crossed are consecutive neighbours, the last one b's.
    EXPECT_EQ(vf.vV.back(), vb);
    for (std::size_t k = 1; k < vf.size(); ++k) EXPECT_FALSE(sameVoxel(vf.vV[k], vf.vV[k - 1]));
  }
}

TEST(quorVoxFasc, ShortTubesAreEmpty) {
  Grid g;
  for (const Points& pts : {Points{}, Points{{1.5f, 1.5f, 1.5f}}}) {
    auto p = pathway(pts);
    quorVoxFasc vf;
    // A stale entry, to show that a pathway without a segment still clears the lists. No points or
    // one point count as success with an empty result, whereas a null pathway returns false.
    vf.vV.push_back({1, 2, 3});
    EXPECT_TRUE(quorVoxFasc::voxelizeThickFascicle(p.get(), g.I, vf, 1.0f));
    EXPECT_EQ(vf.size(), 0u);
    EXPECT_TRUE(vf.vT.empty() && vf.vF.empty() && vf.vP.empty());
  }
  quorVoxFasc vf;
  EXPECT_FALSE(quorVoxFasc::voxelizeThickFascicle(nullptr, g.I, vf, 1.0f));
}

TEST(quorVoxFasc, ThinVoxelisationMergesSharedVoxels) {
  Grid g;
  // Points 1 and 2 share voxel (1, 0, 0).
  auto p = pathway({{0.5f, 0.5f, 0.5f}, {1.2f, 0.4f, 0.5f}, {1.8f, 0.6f, 0.5f}, {2.5f, 0.5f, 0.5f}, {3.5f, 1.5f, 0.5f}});
  quorVoxFasc vf;
  // The first flag makes the walk go on past points outside the subvolume, the second merges
  // entries that share a voxel.
  ASSERT_TRUE(quorVoxFasc::voxelizeFascicle(p.get(), g.I, vf, true, true));
  ASSERT_EQ(vf.size(), 4u);
  EXPECT_EQ(vf.vV[1], (quorVoxel{1, 0, 0}));
  const Vector3<float> t1 = DTIMath::tangent2axis(p->getTangentV(1));
  const Vector3<float> t2 = DTIMath::tangent2axis(p->getTangentV(2));
  EXPECT_EQ(vf.vT[1], Vector3<float>(0.5f * t2.x + 0.5f * t1.x, 0.5f * t2.y + 0.5f * t1.y, 0.5f * t2.z + 0.5f * t1.z));
  // Five points became four entries, so from here on entry numbers trail point numbers by one:
  // entry 3 belongs to point 4.
  EXPECT_EQ(vf.vT[3], DTIMath::tangent2axis(p->getTangentV(4)));
  EXPECT_EQ(vf.vP, std::vector<float>(4, 0.0f));
  // After merging, vF no longer holds point numbers: an entry may stem from several points, so all
  // are set to 0. The volumes are 0 because thin steps do not compute any.
  EXPECT_EQ(vf.vF, std::vector<int>(4, 0));
}

TEST(quorVoxFasc, MergingKeepsFirstOccurrenceOrderAndSums) {
  quorVoxFasc vf;
  const quorVoxel X{1, 2, 3}, Y{3, 2, 1};
  vf.vV = {X, Y, X};
  vf.vT = {Vector3<float>(1, 0, 0), Vector3<float>(0, 0, 1), Vector3<float>(0, -1, 0)};
  vf.vF = {0, 1, 2};
  vf.vP = {0.25f, 1.0f, 0.5f};
  // X occurs at positions 0 and 2, so its volumes add to 0.25 + 0.5 = 0.75 and it stays ahead of
  // Y. Its orientations (1, 0, 0) and (0, -1, 0) are made absolute before averaging, so opposite
  // signs cannot cancel.
  vf.unique_vox();
  EXPECT_EQ(vf.vV, (std::vector<quorVoxel>{X, Y}));
  EXPECT_EQ(vf.vP, (std::vector<float>{0.75f, 1.0f}));
  // The mean of absolute orientations, not normalised.
  EXPECT_EQ(vf.vT[0], Vector3<float>(0.5f, 0.5f, 0.0f));
  EXPECT_EQ(vf.vF, (std::vector<int>{0, 0}));
  // Three members: (1/3)·|o3| + (2/3)·mean.
  quorVoxFasc three;
  three.vV = {X, X, X};
  three.vT = {Vector3<float>(1, 0, 0), Vector3<float>(0, 1, 0), Vector3<float>(0, 0, -1)};
  three.vP = {1, 1, 1};
  three.unique_vox();
  const float w1 = 1.0f / 3.0f, w2 = 2.0f / 3.0f;
  // After two members the mean is (0.5, 0.5, 0); the third scales it by 2/3 and adds 1/3 along z,
  // about (1/3, 1/3, 1/3). The expectation repeats this running form with float weights because
  // the comparison is exact. vF was left empty on input, yet comes out with one zero per merged
  // voxel.
  EXPECT_EQ(three.vT[0], Vector3<float>(w2 * 0.5f, w2 * 0.5f, w1));
  EXPECT_TRUE(three.vF.size() == 1 && three.vF[0] == 0);
}

TEST(quorVoxFasc, TubePlaceholdersDoNotDiluteARealEntryOfTheCornerVoxel) {
  Grid g;
  // Segment 0 starts outside the subvolume (placeholder at voxel (0, 0, 0));
  // segment 1 runs along y inside voxel (0, 0, 0).
  auto p = pathway({{-0.5f, 0.2f, 0.5f}, {0.5f, 0.2f, 0.5f}, {0.5f, 0.8f, 0.5f}});
  quorVoxFasc vf;
  ASSERT_TRUE(quorVoxFasc::voxelizeThickFascicle(p.get(), g.I, vf, 1.0f));
  ASSERT_EQ(vf.size(), 1u);
  EXPECT_EQ(vf.vV[0], (quorVoxel{0, 0, 0}));
  // Averaging the placeholder in would give (1.5, 0.5, 0). It is left out as soon as the voxel has
  // a real entry, so only the direction of segment 1 remains.
  EXPECT_EQ(vf.vT[0], Vector3<float>(0, 1, 0));
  EXPECT_FLOAT_EQ(vf.vP[0], tubeVolume(1.0f, 0.6f));
  // A voxel with placeholders only keeps the written merge: (3, 0, 0), 0.
  auto out = pathway({{-0.5f, 0.2f, 0.5f}, {-1.5f, 0.2f, 0.5f}, {-2.5f, 0.2f, 0.5f}});
  ASSERT_TRUE(quorVoxFasc::voxelizeThickFascicle(out.get(), g.I, vf, 1.0f));
  ASSERT_EQ(vf.size(), 1u);
  EXPECT_EQ(vf.vT[0], Vector3<float>(3, 0, 0));
  EXPECT_EQ(vf.vP[0], 0.0f);
}

TEST(quorVoxFasc, ThinPlaceholdersMergeAsWritten) {
  Grid g;
  // Point 0 lies outside (placeholder, zero orientation); point 1 lies in
  // voxel (0, 0, 0): all values are 0, so both count.
  auto p = pathway({{-0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {1.5f, 0.5f, 0.5f}});
  quorVoxFasc vf;
  ASSERT_TRUE(quorVoxFasc::voxelizeFascicle(p.get(), g.I, vf, true, true));
  ASSERT_EQ(vf.size(), 2u);
  EXPECT_EQ(vf.vV[0], (quorVoxel{0, 0, 0}));
  // Unlike the tube case, the thin placeholder takes part in the mean: zero and (1, 0, 0) average
  // to (0.5, 0, 0). Nothing in a thin entry's volume tells the two apart.
  EXPECT_EQ(vf.vT[0], Vector3<float>(0.5f, 0, 0));
}

TEST(quorVoxFasc, WholeThinPathways) {
  Grid g;
  // The third point lies outside: with all false, three entries and false.
  auto p = pathway({{0.5f, 0.5f, 0.5f}, {1.5f, 0.5f, 0.5f}, {-1.5f, 0.5f, 0.5f}, {3.5f, 0.5f, 0.5f}});
  quorVoxFasc vf;
  // Without the first flag the walk stops at the outside point, but only after its placeholder was
  // stored, hence three entries and not two. Unmerged, vF still holds the point numbers.
  EXPECT_FALSE(quorVoxFasc::voxelizeFascicle(p.get(), g.I, vf, false, false));
  EXPECT_EQ(vf.vV.size(), 3u);
  EXPECT_EQ(vf.vT.size(), 3u);
  EXPECT_EQ(vf.vF, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(vf.vP.size(), 3u);
  EXPECT_EQ(vf.vV[2], (quorVoxel{0, 0, 0}));
  EXPECT_TRUE(quorVoxFasc::voxelizeFascicle(p.get(), g.I, vf, true, false));
  EXPECT_EQ(vf.size(), 4u);
  // A null pathway leaves vf alone; a single point has no tangent: false.
  EXPECT_FALSE(quorVoxFasc::voxelizeFascicle(nullptr, g.I, vf, true, true));
  EXPECT_EQ(vf.size(), 4u);
  auto single = pathway({{0.5f, 0.5f, 0.5f}});
  // Here vf is emptied before the failure, while the null pathway above left it as it was. A tube
  // of one point, by contrast, succeeds with empty lists.
  EXPECT_FALSE(quorVoxFasc::voxelizeFascicle(single.get(), g.I, vf, true, true));
  EXPECT_EQ(vf.size(), 0u);
  quorVoxFasc step;
  step.init(single.get());
  EXPECT_FALSE(step.voxelizePoint(single.get(), 0, g.I));
  auto none = pathway({});
  EXPECT_TRUE(quorVoxFasc::voxelizeFascicle(none.get(), g.I, vf, true, true));
  EXPECT_EQ(vf.size(), 0u);
}

TEST(quorVoxFasc, MergedVoxelsAreTheDistinctVoxelsInFirstOccurrenceOrder) {
  // Pathways dense and sparse, through and out of the box, some of them
  // along voxel faces: the merged list against a plain search of the points'
  // voxels (placeholders at (0, 0, 0) for points outside).
  quorData I;
  quortest::setGrid(I, {2, 13, 2, 13, 2, 13}, 2.0, 2.5, 1.0 / 3.0);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-2.0f, 36.0f);
  std::uniform_int_distribution<int> n(2, 400), face(0, 16);
  for (int k = 0; k < 2000; ++k) {
    Vector3<float> a(u(rng), u(rng), u(rng)), b(u(rng), u(rng), u(rng));
    // Both ends get the same x, so the whole line runs in a voxel face. The z case sits one float
    // below a face instead, where the slightest rounding difference would pick the other voxel.
    if (k % 3 == 0) a.x = b.x = static_cast<float>(face(rng) * I.dVoxSize[0]);
    if (k % 5 == 0) a.z = b.z = std::nextafter(static_cast<float>(face(rng) * I.dVoxSize[2]), 0.0f);
    auto p = pathway(line(a, b, n(rng)));
    std::vector<quorVoxel> expect;
    for (const auto& q : p->points()) {
      quorVoxel v;
      if (!I.convertMM2SubVolInd(q, v)) v = {0, 0, 0};
      // A linear search keeps the reference simple and its order that of first occurrence, against
      // which the merged list is compared in full.
      if (std::find(expect.begin(), expect.end(), v) == expect.end()) expect.push_back(v);
    }
    quorVoxFasc vf;
    ASSERT_TRUE(quorVoxFasc::voxelizeFascicle(p.get(), I, vf, true, true));
    ASSERT_EQ(vf.vV, expect) << k;
  }
}

TEST(quorVoxFasc, BrokenInvariantsStop) {
  Grid g;
  auto p = pathway({{0.5f, 0.5f, 0.5f}, {1.5f, 0.5f, 0.5f}});
  // Two points make one segment, so 0 is the only valid segment number and 1 already fails. Each
  // block runs in a child process, which must end with exit code 1 and print the failed condition;
  // the backslashes escape the parentheses in the pattern.
  EXPECT_EXIT(
      {
        quorVoxFasc vf;
        vf.voxelizePointPair3(p.get(), 1, g.I, 1.0f);
      },
      ::testing::ExitedWithCode(1), "Assertion `nP<fascicle->getNumPoints\\(\\)-1' failed");
  EXPECT_EXIT(
      {
        quorVoxFasc vf;
        vf.init(p.get());
        vf.voxelizePoint(p.get(), 2, g.I);
      },
      ::testing::ExitedWithCode(1), "Assertion `nP<fascicle->getNumPoints\\(\\)' failed");
  // Merging reads the lists in parallel, so voxels and orientations of different length must stop
  // it before any entry is combined.
  EXPECT_EXIT(
      {
        quorVoxFasc vf;
        vf.vV.resize(2);
        vf.vT.resize(1);
        vf.unique_vox();
      },
      ::testing::ExitedWithCode(1), "Assertion `vV.size\\(\\)==vT.size\\(\\)' failed");
}

TEST(quorVecVoxFasc, ClearReleasesBothLists) {
  quorVecVoxFasc v;
  spPID id(new quorPID(0, 1, 2, 3));
  spVFasc f(new quorVoxFasc);
  v.vPID.push_back(id);
  v.vF.push_back(f);
  // One reference is the local pointer, the other the list's. After clear() the count must be back
  // at 1, or the list would keep its objects alive.
  EXPECT_EQ(id.use_count(), 2);
  v.clear();
  EXPECT_TRUE(v.vPID.empty() && v.vF.empty());
  EXPECT_EQ(id.use_count(), 1);
  EXPECT_EQ(f.use_count(), 1);
}
