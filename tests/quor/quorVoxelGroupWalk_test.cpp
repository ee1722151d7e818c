// The group walk with a fixed srand: the shuffle is the standard library's
// random_shuffle driven by rand(), crowded groups are taken in fresh random
// samples of 2000, reshuffles come at the end of each pass, and the walk
// stops only when no group has an offset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <numeric>
#include <set>
#include <sstream>

#include "quorVoxelGroupWalk.h"

namespace {

VecOff distinct(std::uint32_t n, std::uint32_t first = 1000) {
  VecOff v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

std::set<std::uint32_t> asSet(const VecOff& v) { return std::set<std::uint32_t>(v.begin(), v.end()); }

}  // namespace

TEST(quorVoxelGroupWalk, ShuffleIsRandomShuffleDrivenByRand) {
  for (std::size_t n : {0u, 1u, 2u, 3u, 10u, 257u}) {
    std::vector<int> ours(n), library(n);
    std::iota(ours.begin(), ours.end(), 0);
    std::iota(library.begin(), library.end(), 0);
    std::srand(99);
    quorVoxelGroupWalk::shuffle(ours);
    const int nextAfterOurs = std::rand();
    std::srand(99);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    std::random_shuffle(library.begin(), library.end());
#pragma GCC diagnostic pop
    EXPECT_EQ(ours, library) << n;
    // n - 1 draws (none for fewer than two entries).
    std::srand(99);
    for (std::size_t j = 1; j < n; ++j) std::rand();
    EXPECT_EQ(std::rand(), nextAfterOurs) << n;
  }
}

TEST(quorVoxelGroupWalk, NoGroupWithOffsetsStops) {
  quorVoxelGroupWalk walk;
  int g = -1;
  VecOff sample;
  walk.setGroupCount(0);
  walk.start();
  EXPECT_FALSE(walk.next(g, sample, nullptr));
  walk.setGroupCount(27);
  std::srand(5);
  walk.start();
  std::ostringstream log;
  EXPECT_FALSE(walk.next(g, sample, &log));
  // Started at its first entry: one pass, no reshuffle.
  EXPECT_EQ(log.str(), "");
}

TEST(quorVoxelGroupWalk, CrowdedGroupsAreTakenInFreshSamplesOf2000) {
  struct Case {
    std::uint32_t n;
    int takes;              // in a row before the walk moves on
    const char* announce;   // the first take's line
  } cases[] = {
      {4100, 2, "Will repeat this VG 2 more times.\n"},
      {3999, 1, "Will repeat this VG 1 more times.\n"},
      {2001, 1, "Will repeat this VG 1 more times.\n"},
      {2000, 1, ""},
      {6000, 3, "Will repeat this VG 3 more times.\n"},
  };
  for (const Case& c : cases) {
    quorVoxelGroupWalk walk;
    walk.setGroupCount(4);
    walk.groups()[2] = distinct(c.n);
    std::srand(1234);
    walk.start();
    std::set<std::uint32_t> seen;
    for (int t = 0; t < c.takes; ++t) {
      std::ostringstream log;
      int g = -1;
      VecOff sample;
      ASSERT_TRUE(walk.next(g, sample, &log));
      EXPECT_EQ(g, 2);
      EXPECT_EQ(sample.size(), std::min<std::size_t>(c.n, 2000)) << c.n;
      const std::set<std::uint32_t> s = asSet(sample);
      EXPECT_EQ(s.size(), sample.size()) << "offsets repeated";
      EXPECT_TRUE(std::includes(walk.groups()[2].begin(), walk.groups()[2].end(), s.begin(), s.end()));
      if (c.n > 2000) {
        EXPECT_NE(sample, VecOff(walk.groups()[2].begin(), walk.groups()[2].begin() + 2000));
      }
      // Later takes say nothing; the walk stays on the group until the last.
      EXPECT_EQ(log.str(), t == 0 ? c.announce : "") << c.n << " take " << t;
      const bool last = t + 1 == c.takes;
      EXPECT_EQ(walk.order()[walk.position() - (last ? 1 : 0)], 2);
      EXPECT_EQ(walk.pendingRepeats(), static_cast<unsigned>(c.takes - 1 - t));
      seen.insert(s.begin(), s.end());
    }
    // Two takes of 4100 are two different samples.
    if (c.takes == 2) {
      EXPECT_GT(seen.size(), 2000u);
    }
  }
}

TEST(quorVoxelGroupWalk, OneGroupIsTakenAtEveryCallAndReshuffledAfterTheFirst) {
  quorVoxelGroupWalk walk;
  walk.setGroupCount(1);
  walk.groups()[0] = distinct(5);
  std::srand(3);
  walk.start();
  for (int call = 0; call < 4; ++call) {
    std::ostringstream log;
    int g = -1;
    VecOff sample;
    ASSERT_TRUE(walk.next(g, sample, &log));
    EXPECT_EQ(g, 0);
    EXPECT_EQ(asSet(sample), asSet(walk.groups()[0]));
    EXPECT_EQ(log.str(), call == 0 ? "" : "Reshuffling VGIDs.\n");
  }
  // Processes other than the master say nothing.
  int g = -1;
  VecOff sample;
  EXPECT_TRUE(walk.next(g, sample, nullptr));
}

TEST(quorVoxelGroupWalk, OneNonEmptyGroupOfManyNeverStopsTheWalk) {
  // However far behind the position the one group lies after a reshuffle,
  // the walk goes on to it.
  for (int seed : {1, 2, 3}) {
    quorVoxelGroupWalk walk;
    walk.setGroupCount(64);
    walk.groups()[41] = distinct(3);
    std::srand(static_cast<unsigned>(seed));
    walk.start();
    for (int call = 0; call < 3000; ++call) {
      std::ostringstream log;
      int g = -1;
      VecOff sample;
      ASSERT_TRUE(walk.next(g, sample, &log)) << "seed " << seed << " call " << call;
      ASSERT_EQ(g, 41);
      // One reshuffle a call after the first (each call ends a pass).
      ASSERT_EQ(log.str(), call == 0 ? "" : "Reshuffling VGIDs.\n");
    }
  }
}

TEST(quorVoxelGroupWalk, EachPassTakesEveryNonEmptyGroupOnce) {
  quorVoxelGroupWalk walk;
  walk.setGroupCount(30);
  const std::set<int> full = {0, 7, 8, 19, 29};
  for (int g : full) walk.groups()[static_cast<std::size_t>(g)] = distinct(10, 100 * static_cast<std::uint32_t>(g));
  std::srand(8);
  walk.start();
  std::vector<int> order;
  std::ostringstream log;
  for (int call = 0; call < 5 * 40; ++call) {
    int g = -1;
    VecOff sample;
    ASSERT_TRUE(walk.next(g, sample, &log));
    order.push_back(g);
    ASSERT_EQ(asSet(sample), asSet(walk.groups()[static_cast<std::size_t>(g)]));
  }
  for (std::size_t pass = 0; pass < 40; ++pass) {
    const std::set<int> taken(order.begin() + 5 * pass, order.begin() + 5 * pass + 5);
    EXPECT_EQ(taken, full) << "pass " << pass;
  }
  EXPECT_NE(std::vector<int>(order.begin(), order.begin() + 5), std::vector<int>(order.begin() + 5, order.begin() + 10));
}
