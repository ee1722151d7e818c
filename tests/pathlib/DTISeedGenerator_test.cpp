/*
 * Checks how the two seed generators turn raw random integers into positions, by putting a
 * counting source in place of the one DTIMath draws from. The source hands out scripted values
 * first and falls back on std::rand, so a test can force an exact edge value or sample thousands
 * of seeds. The script and the draw count are globals shared by the tests, which is why the
 * fixture resets them and reseeds before each one. Progress is tested through the common base
 * class.
 */
#include "DTIMath.h"
#include "DTIRandomSeedGenerator.h"
#include "DTIRandomSeedGeneratorMask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <memory>
#include <stdexcept>

namespace {

std::deque<int> g_script;
long g_draws = 0;
// Counts a draw whether it is scripted or not, so a redraw shows up as an extra count even when
// the seed itself looks normal.
int countingSource() {
  ++g_draws;
  if (!g_script.empty()) {
    const int v = g_script.front();
    g_script.pop_front();
    return v;
  }
  return std::rand();
}

class SeedSources : public ::testing::Test {
 protected:
  void SetUp() override {
    // The previous source is kept because the setting is global; TearDown puts it back so that
    // later tests don't draw from this script.
    m_old = DTIMath::setRandSource(&countingSource);
    g_script.clear();
    g_draws = 0;
    std::srand(4242);
  }
  void TearDown() override { DTIMath::setRandSource(m_old); }

 private:
  DTIMath::RandSource m_old = nullptr;
};

// The largest raw value, which the generators map to u = 1, the closed upper end of the stream.
const int kMax = 2147483647;

TEST_F(SeedSources, EmptyMaskGivesMinusOnesWithoutDrawing) {
  DTIRandomSeedGeneratorMask mask(1);
  Vector3<float> s;
  for (int i = 0; i < 3; ++i) {
    mask.getNextSeed(s);
    EXPECT_EQ(s, Vector3<float>(-1, -1, -1));
  }
  EXPECT_EQ(g_draws, 0);
  EXPECT_EQ(mask.getPos(), Vector3<float>(-1, -1, -1));
  EXPECT_EQ(mask.getSize(), Vector3<float>(-1, -1, -1));
  EXPECT_EQ(mask.getLabel(), 1);
}

TEST_F(SeedSources, OneVoxelMaskStaysInsideItsVoxelAndRedrawsTheUpperEdge) {
  DTIRandomSeedGeneratorMask mask(2);
  mask._voxel_list.push_back(Vector3<float>(4, 5, 6));
  for (int i = 0; i < 2000; ++i) {
    Vector3<float> s;
    mask.getNextSeed(s);
    EXPECT_GE(s.x, 4.0f);
    EXPECT_LT(s.x, 5.0f);
    EXPECT_GE(s.y, 5.0f);
    EXPECT_LT(s.y, 6.0f);
    EXPECT_GE(s.z, 6.0f);
    EXPECT_LT(s.z, 7.0f);
  }
  // Scripted: voxel choice, then x = 5.0 exactly (redrawn), then the rest.
  g_draws = 0;
  // 0 picks the only voxel; kMax gives x = 4 + 1 = 5, which belongs to the next voxel, so 0 is
  // drawn in its place and gives x = 4. The last two values set y near 5.5 and z = 6: five draws
  // for four numbers.
  g_script = {0, kMax, 0, kMax / 2, 0};
  Vector3<float> s;
  mask.getNextSeed(s);
  EXPECT_EQ(g_draws, 5);
  EXPECT_EQ(s.x, 4.0f);
  EXPECT_EQ(s.z, 6.0f);
}

TEST_F(SeedSources, MaskPicksTheNearestListIndex) {
  DTIRandomSeedGeneratorMask mask(1);
  for (int v = 0; v < 5; ++v) mask.addVoxel(Vector3<float>(float(10 * v), 0, 0));
  struct Case {
    int raw;
    float x;  // voxel chosen
  };
  // index = floor((n - 1) u + 1/2) with n = 5.
  for (const Case& c : {Case{0, 0}, Case{kMax / 8 - 1000, 0}, Case{kMax / 8 + 1000, 10},
                        Case{kMax / 2, 20}, Case{kMax, 40}}) {
    // The three zeros keep the seed on the voxel's lower corner, so s.x equals the list entry
    // exactly. At u = 1/8 the index formula gives 4/8 + 1/2 = 1, so 1000 below still picks entry 0
    // and 1000 above picks entry 1.
    g_script = {c.raw, 0, 0, 0};
    Vector3<float> s;
    mask.getNextSeed(s);
    EXPECT_EQ(s.x, c.x) << c.raw;
  }
  // The end voxels are chosen half as often as the others.
  std::vector<int> counts(5, 0);
  const int n = 40000;
  for (int i = 0; i < n; ++i) {
    Vector3<float> s;
    mask.getNextSeed(s);
    // A seed lies less than 1 above its voxel's x, so dividing by 10 recovers the list index.
    ++counts[static_cast<int>(s.x) / 10];
  }
  for (int v = 0; v < 5; ++v) {
    // Index 0 needs u below 1/8 and index 4 needs u of at least 7/8, while each inner index covers
    // a quarter of the range.
    const double p = (v == 0 || v == 4) ? 0.125 : 0.25;
    EXPECT_NEAR(counts[v] / double(n), p, 5 * std::sqrt(p * (1 - p) / n)) << v;
  }
}

TEST_F(SeedSources, BoxDrawsStrictlyInsideItsBox) {
  DTIRandomSeedGenerator voxel(Vector3<float>(10.5f, 20.5f, 30.5f), Vector3<float>(1, 1, 1));
  DTIRandomSeedGenerator wide(Vector3<float>(0, 0, 0), Vector3<float>(1, 2, 4));
  for (int i = 0; i < 2000; ++i) {
    Vector3<float> s;
    voxel.getNextSeed(s);
    EXPECT_GT(s.x, 10.0f);
    EXPECT_LT(s.x, 11.0f);
    EXPECT_GT(s.y, 20.0f);
    EXPECT_LT(s.y, 21.0f);
    EXPECT_GT(s.z, 30.0f);
    EXPECT_LT(s.z, 31.0f);
    wide.getNextSeed(s);
    EXPECT_GT(s.y, -1.0f);
    EXPECT_LT(s.y, 1.0f);
    EXPECT_GT(s.z, -2.0f);
    EXPECT_LT(s.z, 2.0f);
  }
  // Both ends of the stream land on the box's faces and are redrawn.
  g_draws = 0;
  // 0 and kMax both put x on a face, 10 or 11, and are rejected; the three middle values then give
  // x, y and z.
  g_script = {0, kMax, kMax / 2, kMax / 2, kMax / 2};
  Vector3<float> s;
  voxel.getNextSeed(s);
  EXPECT_EQ(g_draws, 5);
  EXPECT_EQ(voxel.getPos(), Vector3<float>(10.5f, 20.5f, 30.5f));
  EXPECT_EQ(voxel.getSize(), Vector3<float>(1, 1, 1));
}

TEST_F(SeedSources, BoxWithoutInteriorIsRefused) {
  for (const Vector3<float>& size : {Vector3<float>(0, 1, 1), Vector3<float>(1, -2, 1),
                                     Vector3<float>(1, 1, std::nanf("")),
                                     Vector3<float>(1, 1, INFINITY)}) {
    // A NaN size fails no "less than or equal to zero" test, so it has to be refused as explicitly
    // as zero, negative and infinite sizes.
    EXPECT_THROW(DTIRandomSeedGenerator(Vector3<float>(0, 0, 0), size), std::invalid_argument);
  }
}

TEST_F(SeedSources, ProgressIsTheCallersAndFinishesAbove0_9999) {
  DTIRandomSeedGeneratorMask mask(1);
  DTIRandomSeedGenerator box(Vector3<float>(0, 0, 0), Vector3<float>(1, 1, 1));
  for (DTISeedGenerator* g : {static_cast<DTISeedGenerator*>(&mask), static_cast<DTISeedGenerator*>(&box)}) {
    EXPECT_EQ(g->getProgress(), 0.0);
    g->initialize();
    // The limit itself does not count as finished; only a value above it does.
    g->setProgress(0.9999);
    EXPECT_FALSE(g->finished());
    g->setProgress(0.99991);
    EXPECT_TRUE(g->finished());
    EXPECT_EQ(g->getProgress(), 0.99991);
  }
}

}  // namespace
