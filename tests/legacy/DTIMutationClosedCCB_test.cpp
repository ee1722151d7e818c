// End-segment regrowth: the cut and its probability, the kept points, the
// growth's ends, accept-all, short pathways, the bounded start-point search,
// the refused step off the PDF grid, and the consistency of the forward
// proposal density with getPrevPathLogProb.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <sstream>

#include "SamplerFixtures.h"
#include "legacy/pathlib/DTIFatalError.h"
#include "legacy/sampler/DTIMutationClosedCCB.h"
#include "legacy/sampler/DTISamplerGeometry.h"

using namespace samplertest;
using legacy::DTIMutationClosedCCB;
using legacy::DTISamplerGeometry;

namespace {

// A long grid along x (principal direction x, FA high), a pathway along x
// through it and a zero-size start box away from the pathway, so that a
// restart is told from a cut by its start point.
struct Regrowing {
  Grid grid{60, 12, 12, Vector3<float>(1, 0, 0), 0.8};
  legacy::DTIPathwayFactory factory;
  DTIMutationClosedCCB mutation{10, &factory, &grid.tensors, &grid.fa, nullptr, 1.0};
  DTIVector seedAt = makeVector(30, 4, 7);
  Regrowing() {
    mutation.terms().setStartBox(seedAt, makeVector(0, 0, 0));
    mutation.terms().setEndBox(makeVector(50, 6, 6), makeVector(4, 4, 4));
    mutation.setStartSeedGenerator(std::make_shared<legacy::DTIRandomSeedGenerator>(seedAt, makeVector(0, 0, 0)));
    mutation.setMinNodes(3);
    mutation.setMaxNodes(40);
  }
  PathPtr along(int n, float x0 = 10) { return straightPath(Vector3<float>(x0, 6, 6), Vector3<float>(1, 0, 0), n); }
};

bool isSeed(const DTIVector& p, const DTIVector& seed) { return p[0] == seed[0] && p[1] == seed[1] && p[2] == seed[2]; }

}  // namespace

TEST(EndSegment, SevenPointCutTable) {
  Regrowing r;
  const PathPtr seven = r.along(7);
  std::srand(13);
  std::map<std::string, long> seen;
  const long n = 40000;
  for (long i = 0; i < n; ++i) {
    DTIVector start;
    unsigned k = 99;
    bool front = false;
    unsigned long budget = 100;
    ASSERT_TRUE(r.mutation.getStartpoint(seven.get(), start, k, front, budget));
    if (isSeed(start, r.seedAt)) {
      EXPECT_EQ(k, 0u);
      EXPECT_FALSE(front);
      ++seen["restart"];
      continue;
    }
    ASSERT_LT(k, 7u);
    const DTIVector expected = DTISamplerGeometry::toVoxels(seven->getPointV(int(k)), r.grid.voxel);
    EXPECT_EQ(start[0], expected[0]);
    ++seen[(front ? "front " : "back ") + std::to_string(k)];
  }
  // The length drawn is 5 (0.375) or 6 (0.625); the side is even.
  const double cut = 1 - DTIMutationClosedCCB::kRestartProbability;
  expectFrequency(seen["restart"], n, 0.002, "restart");
  expectFrequency(seen["front 5"], n, cut * 0.375 * 0.5, "front, start index 5");
  expectFrequency(seen["front 6"], n, cut * 0.625 * 0.5, "front, start index 6");
  expectFrequency(seen["back 1"], n, cut * 0.375 * 0.5, "back, start index 1");
  expectFrequency(seen["back 0"], n, cut * 0.625 * 0.5, "back, start index 0");
  EXPECT_EQ(seen.size(), 5u);
}

TEST(EndSegment, CutsKeepTheirSideOfThePathway) {
  Regrowing r;
  const PathPtr seven = r.along(7);
  struct Case {
    unsigned k;
    bool front;
  };
  std::srand(19);
  for (const Case& c : {Case{5, true}, Case{6, true}, Case{1, false}, Case{0, false}}) {
    DTIVector start = DTISamplerGeometry::toVoxels(seven->getPointV(int(c.k)), r.grid.voxel);
    PathPtr proposed;
    double logq = 0;
    r.mutation.goGrow(seven.get(), proposed, start, logq, c.k, c.front);
    ASSERT_TRUE(proposed);
    const auto& p = proposed->points();
    const auto& s = seven->points();
    if (c.front) {
      // Points k..6 kept, at the end of the new pathway.
      const int kept = 7 - int(c.k);
      ASSERT_GE(int(p.size()), kept + 1);
      for (int i = 0; i < kept; ++i) EXPECT_EQ(p[p.size() - kept + i], s[c.k + i]) << "front " << c.k;
    } else if (c.k > 0) {
      for (unsigned i = 0; i <= c.k; ++i) EXPECT_EQ(p[i], s[i]) << "back " << c.k;
    } else {
      // A new pathway from point 0.
      const DTIVector mm = DTISamplerGeometry::toMillimetres(start, r.grid.voxel);
      EXPECT_EQ(p[0], Vector3<float>(mm[0], mm[1], mm[2]));
    }
  }
}

TEST(EndSegment, StartpointProbabilityTable) {
  Regrowing r;
  const PathPtr twenty = r.along(20), seven = r.along(7);
  const DTIVector any = makeVector(0, 0, 0);
  struct Case {
    legacy::DTIPathway* path;
    unsigned k;
    bool front;
    double p;
  };
  // getProbDrawClosedFormLength(m, 8, 5, n), m = k from the front, n - k - 1 from the back.
  const Case cases[] = {
      {twenty.get(), 0, false, 0.5},        {twenty.get(), 0, true, 0.5},
      {twenty.get(), 5, true, 0.375 / 3},   {twenty.get(), 8, true, 0.25},
      {twenty.get(), 10, true, 1.0 / 15},   {twenty.get(), 17, true, 0.175 / 8},
      {twenty.get(), 11, false, 0.25},      {twenty.get(), 14, false, 0.375 / 3},
      {seven.get(), 5, true, 0.625},        {seven.get(), 1, false, 0.625},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(DTIMutationClosedCCB::getLogProbStartpoint(c.path, any, c.k, c.front), std::log(c.p), 1e-12)
        << "k " << c.k << (c.front ? " front" : " back");
  EXPECT_EQ(DTIMutationClosedCCB::getLogProbStartpoint(nullptr, any, 0, false), 0.0);
}

TEST(EndSegment, AcceptAllRestartsAndReturnsOne) {
  Regrowing r;
  r.mutation.setAcceptAll(true);
  r.mutation.setWeightType(POST);
  const PathPtr twenty = r.along(20);
  std::srand(31);
  int grown = 0;
  for (int i = 0; i < 200; ++i) {
    PathPtr proposed;
    EXPECT_EQ(r.mutation.proposeMutation(twenty, proposed, 0.3), 1.0);
    if (proposed == twenty) continue;
    ++grown;
    const DTIVector mm = DTISamplerGeometry::toMillimetres(r.seedAt, r.grid.voxel);
    EXPECT_EQ(proposed->points()[0], Vector3<float>(mm[0], mm[1], mm[2]));
  }
  EXPECT_GT(grown, 20);
}

TEST(EndSegment, EmptyEndBoxStopsAtAbsorptionOrTheNodeLimit) {
  // No absorbing voxel: the growth ends when the node limit is passed, and
  // succeeds. With low FA five voxels either side of the seed, it stops
  // there, at the first absorbing point once the minimum count is reached.
  for (bool lowFA : {false, true}) {
    Regrowing r;
    r.mutation.terms().setEndBox(makeVector(50, 6, 6), makeVector(0, 0, 0));
    r.mutation.setMaxNodes(15);
    if (lowFA)
      for (int y = 0; y < 12; ++y)
        for (int z = 0; z < 12; ++z) {
          r.grid.fa.setScalar(25, y, z, 0.1);
          r.grid.fa.setScalar(35, y, z, 0.1);
        }
    std::srand(lowFA ? 43 : 37);
    int grown = 0;
    for (int i = 0; i < 50; ++i) {
      PathPtr proposed;
      r.mutation.proposeMutation(nullptr, proposed, 1.0);
      if (!proposed) continue;
      ++grown;
      const Vector3<float> last = proposed->points().back();
      if (lowFA) {
        EXPECT_LE(proposed->getNumPoints(), 15);
        EXPECT_TRUE(std::lround(last.x) == 25 || std::lround(last.x) == 35) << last.x;
      } else {
        EXPECT_EQ(proposed->getNumPoints(), 16);
      }
    }
    EXPECT_GT(grown, 40) << (lowFA ? "low FA" : "no absorption");
  }
}

TEST(EndSegment, PathwaysOfFewerThanSixPointsAreRegrownFromASeed) {
  Regrowing r;
  r.mutation.setWeightType(POST);
  std::srand(47);
  for (int n : {1, 2, 5}) {
    const PathPtr shortPath = r.along(n);
    for (int i = 0; i < 300; ++i) {
      DTIVector start;
      unsigned k = 99;
      bool front = true;
      unsigned long budget = 10;
      ASSERT_TRUE(r.mutation.getStartpoint(shortPath.get(), start, k, front, budget));
      EXPECT_EQ(k, 0u);
      EXPECT_FALSE(front);
      EXPECT_TRUE(isSeed(start, r.seedAt));
      PathPtr proposed;
      r.mutation.proposeMutation(shortPath, proposed, 1.0);
      if (proposed != shortPath) {
        const DTIVector mm = DTISamplerGeometry::toMillimetres(r.seedAt, r.grid.voxel);
        EXPECT_EQ(proposed->points()[0], Vector3<float>(mm[0], mm[1], mm[2]));
      }
    }
  }
  const PathPtr six = r.along(6);
  int cuts = 0;
  for (int i = 0; i < 300; ++i) {
    DTIVector start;
    unsigned k = 0;
    bool front = false;
    unsigned long budget = 10;
    r.mutation.getStartpoint(six.get(), start, k, front, budget);
    cuts += !isSeed(start, r.seedAt);
  }
  EXPECT_GT(cuts, 290);
}

TEST(EndSegment, StartPointSearchIsBoundedAndTold) {
  // A valid start region without a mask voxel: no seed ever passes.
  Regrowing r;
  r.mutation.terms().setStartValid(true);
  r.mutation.setMaxStartPointDraws(500);
  std::srand(53);
  PathPtr proposed;
  EXPECT_EQ(r.mutation.proposeMutation(nullptr, proposed, 1.0), 1.0);
  EXPECT_EQ(proposed, nullptr);
  EXPECT_EQ(r.mutation.startPointSearchesExhausted(), 1u);
  EXPECT_NE(r.mutation.lastRefusal().find("no usable start point"), std::string::npos);
  const PathPtr twenty = r.along(20);
  r.mutation.setAcceptAll(true);  // every proposal restarts
  EXPECT_EQ(r.mutation.proposeMutation(twenty, proposed, 1.0), 1.0);
  EXPECT_EQ(proposed, twenty);
  EXPECT_THROW(r.mutation.setMaxStartPointDraws(0), legacy::DTIFatalError);
  // No seed source at all: refused without a search.
  DTIMutationClosedCCB bare(1, &r.factory, &r.grid.tensors, &r.grid.fa, nullptr, 1.0);
  EXPECT_EQ(bare.proposeMutation(twenty, proposed, 1.0), 1.0);
  EXPECT_EQ(proposed, twenty);
}

TEST(EndSegment, SteppingOffThePDFGridIsRefusedAsOutOfBoundsAndWarnedOnce) {
  // The PDF parameters cover a corner of the tensor grid: a growth that
  // wanders leaves them before it leaves the tensors, and nothing absorbs it
  // (the end region lies far outside).
  Grid grid(8, 8, 8, Vector3<float>(1, 0, 0), 0.8);
  const auto pdf = uniformPDF(4, 4, 4, Vector3<float>(0, 0, 1), Vector3<float>(0, 1, 0), -100);
  legacy::DTIPathwayFactory factory;
  DTIMutationClosedCCB m(1, &factory, &grid.tensors, &grid.fa, pdf.get(), 1.0);
  m.terms().setStartBox(makeVector(1.5f, 1.5f, 1.5f), makeVector(1, 1, 1));
  m.terms().setEndBox(makeVector(40, 40, 40), makeVector(1, 1, 1));
  m.setStartSeedGenerator(
      std::make_shared<legacy::DTIRandomSeedGenerator>(makeVector(1.5f, 1.5f, 1.5f), makeVector(1, 1, 1)));
  m.setMaxNodes(1000);
  std::ostringstream log;
  m.setLog(&log);
  std::srand(59);
  const PathPtr current = straightPath(Vector3<float>(0.2f, 1.5f, 1.5f), Vector3<float>(1, 0, 0), 7, 0.5f);
  for (const PathPtr& from : {PathPtr(), current, current}) {
    PathPtr proposed;
    // Refused: the chain keeps what it had (nothing, or the current pathway).
    EXPECT_EQ(m.proposeMutation(from, proposed, 1.0), 1.0);
    EXPECT_EQ(proposed, from);
  }
  EXPECT_EQ(m.offGridProposals(), 3u);
  const std::string text = log.str();
  EXPECT_EQ(text.rfind("Warning: ESR Mutation: a growth stepped off the PDF parameters' grid; the proposal is "
                       "refused as out of bounds (later ones are counted, not printed).\n"
                       "Printing offensive path!\np.x: ",
                       0),
            0u)
      << text;
  EXPECT_EQ(text.find("Printing offensive path!", 1), text.rfind("Printing offensive path!"));
  // The pathway grown so far, then the position off the grid, one line each.
  const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  EXPECT_GE(lines, 4u);
  EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), 'x')), lines - 2) << text;
}

// Proposal consistency. For a forward move current -> proposed cut at index
// k of current, goGrow's logq is the log probability of proposed given
// current. getPrevPathLogProb(prev, cur, ..., startIndex, startIndexInCur)
// gives the probability of growing prev from cur, so the same move seen in
// reverse is getPrevPathLogProb(proposed, current, ...) with the cut point's
// index in proposed and in current: from the front k + n(proposed) -
// n(current) and k (the grown points come first in proposed); from the back
// k and k (the kept points come first in both). The growing end's box is
// the start region's from the front, else the end region's.
//
// With the minimum node count at 1 both walks test absorption at every step;
// with a larger one the text tests it from different node counts (the
// forward growth counts the pathway's points, the reverse walk counts the
// grown points from the front and the index from the back).
namespace {

void expectConsistentCCB(bool withPDF) {
  OlderPhantom ph;
  ASSERT_TRUE(ph.ok);
  DTIMutationClosedCCB m(10, &ph.factory, ph.tensors.get(), ph.fa.get(), withPDF ? ph.pdf.get() : nullptr,
                         ph.params->_step_size);
  ph.configureTerms(m.terms());
  m.setStartSeedGenerator(ph.startSeeds);
  m.setMaxNodes(ph.params->_max_nodes);
  m.setMinNodes(1);
  m.setWeightType(POST);
  std::srand(withPDF ? 61 : 67);
  PathPtr current = firstPathway(m);
  ASSERT_TRUE(current);
  const DTIVector voxel = ph.voxel();
  int compared = 0, fronts = 0, restarts = 0;
  for (int i = 0; i < 3000 && compared < 400; ++i) {
    DTIVector start;
    unsigned k = 0;
    bool front = false;
    ASSERT_EQ(m.setupGrow(current.get(), start, k, front), 0);
    PathPtr proposed;
    double logq = 0;
    if (m.goGrow(current.get(), proposed, start, logq, k, front)) continue;
    const legacy::DTIPathwayTerms& t = m.terms();
    const unsigned kInProposed = front ? unsigned(int(k) + proposed->getNumPoints() - current->getNumPoints()) : k;
    const double reverse = DTIMutationClosedCCB::getPrevPathLogProb(
        proposed.get(), current.get(), ph.tensors.get(), ph.fa.get(), withPDF ? ph.pdf.get() : nullptr,
        front ? t.startPos() : t.endPos(), front ? t.startSize() : t.endSize(), front ? t.startValid() : t.endValid(),
        voxel, POST, 1, t.absorptionThreshold(), kInProposed, k, front, 0.175, 0.15, 80);
    ASSERT_TRUE(std::isfinite(logq));
    EXPECT_NEAR(reverse, logq, 1e-4 * (1 + std::fabs(logq))) << "move " << i << (front ? " front" : " back") << " k "
                                                             << k;
    ++compared;
    fronts += front;
    restarts += k == 0 && !front;
    if (i % 3 == 0) current = proposed;  // wander through the states
  }
  EXPECT_GE(compared, 200);
  EXPECT_GT(fronts, 40);
}

}  // namespace

TEST(EndSegment, ForwardDensityMatchesTheReverseWalkFromTensors) { expectConsistentCCB(false); }
TEST(EndSegment, ForwardDensityMatchesTheReverseWalkFromPDFParameters) { expectConsistentCCB(true); }

TEST(EndSegment, ReverseWalkTestsAbsorptionFromItsOwnNodeCount) {
  // Growing prev's first eight points back from prev[8..11] (from the front):
  // the reverse walk numbers its steps 1, 2, ... and tests absorption from
  // step minNodes on, where a forward growth counts the pathway's points
  // (the four kept ones included). prev passes a gray-matter voxel at its
  // point 3, the walk's step 5; the walk ends in the start box.
  Regrowing r;
  for (int y = 0; y < 12; ++y)
    for (int z = 0; z < 12; ++z) r.grid.fa.setScalar(13, y, z, 0.05);
  const PathPtr prev = r.along(12);  // x = 10 .. 21
  const PathPtr cur = straightPath(Vector3<float>(18, 6, 6), Vector3<float>(1, 0, 0), 4);
  auto reverse = [&](unsigned minNodes) {
    return DTIMutationClosedCCB::getPrevPathLogProb(prev.get(), cur.get(), &r.grid.tensors, &r.grid.fa, nullptr,
                                                    makeVector(10, 6, 6), makeVector(0.5f, 0.5f, 0.5f), false,
                                                    r.grid.voxel, POST, minNodes, 0.19, 8, 0, true, 0.175, 0.15, 80);
  };
  EXPECT_EQ(reverse(5), -std::numeric_limits<double>::infinity()) << "step 5 is tested and absorbs";
  EXPECT_TRUE(std::isfinite(reverse(6))) << "from 6 on the gray voxel is not tested";
  // A forward growth at minimum 6 would hold 4 + 5 = 9 points there and be
  // absorbed: the reverse density counts a pathway the growth cannot make.
}
