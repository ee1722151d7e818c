// Interior-segment regrowth: the node-count draw and its probability, the
// placement of the grown points, kept ends and counts, the crank-shaft
// closing, and the consistency of the forward density with the reverse walk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "SamplerFixtures.h"
#include "legacy/pathlib/DTIFatalError.h"
#include "legacy/sampler/DTIMutationClosedCCB.h"
#include "legacy/sampler/DTIMutationClosedECCB.h"
#include "legacy/sampler/DTIProbTractUtils.h"
#include "legacy/sampler/DTISamplerGeometry.h"

using namespace samplertest;
using legacy::DTIMutationClosedECCB;
using legacy::DTISamplerGeometry;

namespace {

struct Interior {
  Grid grid{30, 12, 12, Vector3<float>(1, 0, 0), 0.8};
  legacy::DTIPathwayFactory factory;
  DTIMutationClosedECCB mutation{1, &factory, &grid.tensors, &grid.fa, 1.0};
  Interior() {
    mutation.setMaxNodes(40);
    mutation.setMinNodes(10);
    auto seeds = std::make_shared<legacy::DTIRandomSeedGenerator>(makeVector(3, 6, 6), makeVector(1, 1, 1));
    mutation.setStartSeedGenerator(seeds);
    mutation.setEndSeedGenerator(seeds);
  }
};

bool hasNaN(const legacy::DTIPathway& p) {
  for (const auto& q : p.points())
    if (std::isnan(q.x) || std::isnan(q.y) || std::isnan(q.z)) return true;
  return false;
}

float dist(const Vector3<float>& a, const Vector3<float>& b) { return (a - b).length(); }

}  // namespace

TEST(InteriorSegment, NodeCountTable) {
  Interior t;
  struct Case {
    int prevN, removeN;
    float distance;
    unsigned lo, hi;
  };
  // need = ceil(distance / step) + 1, raised to 5; kept = prevN - removeN;
  // upper = maximum - kept; need raised so that kept + need reaches the
  // minimum; draws in [max(need, removeN - 6), min(removeN + 6, upper)],
  // crossed bounds taking hi = lo.
  const Case cases[] = {
      {20, 8, 5, 6, 14},   // plain
      {20, 5, 2, 5, 11},   // need raised to 5
      {12, 8, 3, 6, 14},   // the minimum raises need to 10 - 4
      {38, 6, 5, 6, 8},    // the maximum caps the range
      {30, 6, 14, 15, 15}, // crossed: 15 > 6 + 6
      {-1, 0, 10, 11, 11}, // no pathway: upper = maximum, crossed
  };
  std::srand(71);
  for (const Case& c : cases) {
    const DTIVector a = makeVector(2, 6, 6), b = makeVector(2 + c.distance, 6, 6);
    unsigned lo = 1000, hi = 0;
    for (int i = 0; i < 400; ++i) {
      const unsigned n = t.mutation.getNumNodesGrow(c.prevN, c.removeN, a, b);
      lo = std::min(lo, n);
      hi = std::max(hi, n);
    }
    EXPECT_EQ(lo, c.lo) << "prevN " << c.prevN << " removeN " << c.removeN << " distance " << c.distance;
    EXPECT_EQ(hi, c.hi) << "prevN " << c.prevN << " removeN " << c.removeN << " distance " << c.distance;
  }
  // The end points too far apart for the maximum.
  try {
    t.mutation.getNumNodesGrow(30, 6, makeVector(2, 6, 6), makeVector(22, 6, 6));
    FAIL() << "need 21 > upper 16";
  } catch (const legacy::DTIFatalError& e) {
    EXPECT_STREQ(e.what(), "Maximum number of nodes is not enough, increase.");
    EXPECT_EQ(e.status(), 1);
  }
}

TEST(InteriorSegment, NodeCountProbabilityTable) {
  const DTIVector voxel = makeVector(1, 1, 1);
  auto lp = [&](int prevN, int removeN, float distance, unsigned N) {
    return DTIMutationClosedECCB::getLogProbNumNodesGrow(prevN, removeN, makeVector(2, 6, 6),
                                                         makeVector(2 + distance, 6, 6), N, voxel, 10, 40, 1.0);
  };
  // need 6, upper 28, lo 6, hi 14, value at the centre: 0.25.
  EXPECT_NEAR(lp(20, 8, 5, 8), std::log(0.95 * 0.25 + 0.05 / 23), 1e-12);
  // The same range, three from the centre, R = 6 above: 1/15.
  EXPECT_NEAR(lp(20, 8, 5, 11), std::log(0.95 / 15 + 0.05 / 23), 1e-12);
  // need is not raised to 5 here: need 3, lo 3, hi 11, upper 25.
  EXPECT_NEAR(lp(20, 5, 2, 5), std::log(0.95 * 0.25 + 0.05 / 23), 1e-12);
  // Crossed bounds take hi = lo = 15; the centre 6 lies below: 0.625.
  EXPECT_NEAR(lp(30, 6, 14, 15), std::log(0.95 * 0.625 + 0.05 / 2), 1e-12);
  // need = upper gives 0; no pathway gives 0.
  EXPECT_EQ(lp(30, 6, 15, 16), 0.0);
  EXPECT_EQ(lp(-1, 0, 10, 11), 0.0);
}

TEST(InteriorSegment, EndpointProbability) {
  const PathPtr twenty = straightPath(Vector3<float>(5, 6, 6), Vector3<float>(1, 0, 0), 20);
  const PathPtr five = straightPath(Vector3<float>(5, 6, 6), Vector3<float>(1, 0, 0), 5);
  const DTIVector any = makeVector(0, 0, 0);
  EXPECT_EQ(DTIMutationClosedECCB::getLogProbEndpoints(nullptr, any, any, 0, -1), 0.0);
  EXPECT_EQ(DTIMutationClosedECCB::getLogProbEndpoints(five.get(), any, any, 0, -1), 0.0);
  EXPECT_NEAR(DTIMutationClosedECCB::getLogProbEndpoints(twenty.get(), any, any, 0, -1), std::log(0.5), 1e-15);
  // getProbDrawClosedFormLength(len, 5, 5, 10) is 0.625 for any length, over n - len starts.
  EXPECT_NEAR(DTIMutationClosedECCB::getLogProbEndpoints(twenty.get(), any, any, 3, 9), std::log(0.625 / 13), 1e-12);
}

TEST(InteriorSegment, PlacementKeepsEndsAndCounts) {
  Interior t;
  const PathPtr current = straightPath(Vector3<float>(5, 6, 6), Vector3<float>(1, 0, 0), 20);
  const auto& c = current->points();
  std::srand(73);
  struct Case {
    unsigned startI;
    int endI;
    unsigned N;
  };
  int grown = 0;
  for (const Case& k : {Case{4, 6, 3}, Case{4, 7, 4}, Case{4, 8, 6}, Case{2, 9, 9}, Case{10, 15, 7}}) {
    for (int rep = 0; rep < 40; ++rep) {
      const DTIVector a = DTISamplerGeometry::toVoxels(current->getPointV(int(k.startI)), t.grid.voxel);
      const DTIVector b = DTISamplerGeometry::toVoxels(current->getPointV(k.endI), t.grid.voxel);
      PathPtr proposed;
      double logq = 0;
      if (t.mutation.goGrow(current.get(), proposed, a, b, logq, k.startI, k.endI, k.N) != 0) continue;
      ++grown;
      const auto& p = proposed->points();
      const int removeN = k.endI - int(k.startI) + 1;
      ASSERT_EQ(int(p.size()), 20 - removeN + int(k.N));
      for (unsigned i = 0; i <= k.startI; ++i) EXPECT_EQ(p[i], c[i]);
      for (int i = k.endI; i < 20; ++i) EXPECT_EQ(p[i - removeN + k.N], c[i]);
      // Every grown point one step from the last, and the closing point one
      // step from both its neighbours.
      for (unsigned i = k.startI; i + 1 < k.startI + k.N; ++i) EXPECT_NEAR(dist(p[i], p[i + 1]), 1.0f, 1e-4f);
      EXPECT_FALSE(hasNaN(*proposed));
      EXPECT_TRUE(std::isfinite(logq));
      if (k.N == 3) {
        // Ends two steps apart close straight.
        EXPECT_NEAR(p[k.startI + 1].x, c[k.startI + 1].x, 1e-5);
        EXPECT_NEAR(p[k.startI + 1].y, 6.0f, 1e-5);
      }
    }
  }
  EXPECT_GT(grown, 60);
}

TEST(InteriorSegment, FourNodesStepAtTheFrontFiveOrMoreAtTheBackFirst) {
  // The segment's far end sits on the grid's +x face and the pathway folds
  // back after it, so its back direction points out of the grid: any step
  // from the back fails at once. The front step is seen in the point after
  // the segment's start.
  Interior t;
  std::vector<Vector3<float>> pts;
  for (int x = 20; x <= 29; ++x) pts.push_back(Vector3<float>(float(x), 6, 6));
  pts.push_back(Vector3<float>(28, 6, 6));
  pts.push_back(Vector3<float>(27, 6, 6));
  const PathPtr current = pathThrough(pts);
  const unsigned startI = 5;
  const int endI = 9;  // x = 25 .. 29
  const DTIVector a = makeVector(25, 6, 6), b = makeVector(29, 6, 6);
  std::srand(79);
  for (unsigned N : {4u, 5u, 6u, 7u}) {
    for (int rep = 0; rep < 20; ++rep) {
      PathPtr proposed;
      double logq = 0;
      const int failed = t.mutation.goGrow(current.get(), proposed, a, b, logq, startI, endI, N);
      const Vector3<float> afterStart = proposed->points()[startI + 1];
      if (N == 4) {
        EXPECT_NEAR(dist(afterStart, Vector3<float>(25, 6, 6)), 1.0f, 1e-4f) << "the front step is written";
      } else {
        EXPECT_EQ(failed, 1);
        // Untouched: the copy of the old point there, or a copy of b where the segment grew.
        EXPECT_TRUE(afterStart == Vector3<float>(26, 6, 6) || afterStart == Vector3<float>(29, 6, 6)) << "N " << N;
      }
    }
  }
}

TEST(InteriorSegment, CoincidentEndsFailWithoutANaNPoint) {
  Interior t;
  const PathPtr loop = pathThrough({{5, 6, 6}, {6, 6, 6}, {5, 6, 6}, {6, 6, 6}, {7, 6, 6}, {8, 6, 6}, {9, 6, 6}});
  const DTIVector a = makeVector(5, 6, 6);
  PathPtr proposed;
  double logq = 0;
  EXPECT_EQ(t.mutation.goGrow(loop.get(), proposed, a, a, logq, 0, 2, 3), 1);
  // The failed pathway is never handed out; the proposal as a whole keeps
  // the current pathway.
  EXPECT_FALSE(hasNaN(*proposed));
}

TEST(InteriorSegment, ShortPathwaysAreRegrownBetweenSeeds) {
  Interior t;
  t.mutation.setMinNodes(3);
  const PathPtr five = straightPath(Vector3<float>(5, 6, 6), Vector3<float>(1, 0, 0), 5);
  std::srand(83);
  for (int i = 0; i < 50; ++i) {
    DTIVector a, b;
    unsigned startI = 9, N = 0;
    int endI = 9;
    ASSERT_EQ(t.mutation.setupGrow(five.get(), a, b, startI, endI, N), 0);
    EXPECT_EQ(startI, 0u);
    EXPECT_EQ(endI, -1);
    EXPECT_GE(N, 5u);
    EXPECT_NEAR(a[0], 3, 0.5);  // from the seed box
  }
  DTIMutationClosedECCB bare(1, &t.factory, &t.grid.tensors, &t.grid.fa, 1.0);
  PathPtr proposed;
  EXPECT_EQ(bare.proposeMutation(five, proposed, 1.0), 1.0);
  EXPECT_EQ(proposed, five) << "no seed sources: refused";
}

// Proposal consistency. goGrow's logq for current -> proposed (segment
// startI..endI of current) is the probability of proposed given current;
// getPrevPathLogProb(prev, cur, startI, endI) takes endI as the segment's
// end in cur and finds prev's segment of M = (endI - startI + 1) + n(prev) -
// n(cur) nodes. Seen in reverse, prev = proposed and cur = current with
// current's endI: M is the grown count N, its ends are current's points
// startI and endI, and its walk visits the grown points in the order goGrow
// placed them.
TEST(InteriorSegment, ForwardDensityMatchesTheReverseWalk) {
  OlderPhantom ph;
  ASSERT_TRUE(ph.ok);
  legacy::DTIMutationClosedCCB esr(10, &ph.factory, ph.tensors.get(), ph.fa.get(), nullptr, ph.params->_step_size);
  ph.configureTerms(esr.terms());
  esr.setStartSeedGenerator(ph.startSeeds);
  esr.setMaxNodes(ph.params->_max_nodes);
  esr.setMinNodes(ph.params->_min_nodes);
  DTIMutationClosedECCB m(1, &ph.factory, ph.tensors.get(), ph.fa.get(), ph.params->_step_size);
  ph.configureTerms(m.terms());
  m.setStartSeedGenerator(ph.startSeeds);
  m.setEndSeedGenerator(ph.endSeeds);
  m.setMaxNodes(ph.params->_max_nodes);
  m.setMinNodes(ph.params->_min_nodes);
  m.setWeightType(POST);
  std::srand(89);
  PathPtr current = firstPathway(esr);
  ASSERT_TRUE(current);
  const DTIVector voxel = ph.voxel();
  int compared = 0, atBackFirst = 0;
  for (int i = 0; i < 4000 && compared < 300; ++i) {
    DTIVector a, b;
    unsigned startI = 0, N = 0;
    int endI = -1;
    ASSERT_EQ(m.setupGrow(current.get(), a, b, startI, endI, N), 0);
    PathPtr proposed;
    double logq = 0;
    if (m.goGrow(current.get(), proposed, a, b, logq, startI, endI, N) != 0) continue;
    const double reverse = DTIMutationClosedECCB::getPrevPathLogProb(
        proposed.get(), current.get(), startI, endI, ph.tensors.get(), ph.fa.get(), a, b, voxel, POST,
        ph.params->_min_nodes, ph.params->_max_nodes, ph.params->_step_size);
    ASSERT_TRUE(std::isfinite(logq));
    EXPECT_NEAR(reverse, logq, 1e-4 * (1 + std::fabs(logq))) << "move " << i << " N " << N;
    ++compared;
    atBackFirst += N >= 5;
    if (i % 2 == 0) current = proposed;
  }
  EXPECT_GE(compared, 100);
  EXPECT_GT(atBackFirst, 50);
}
