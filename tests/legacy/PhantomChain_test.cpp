// The whole chain on the older phantom set, set up as the sampler's driver
// does: its three mutations, two temperatures, chain 0's pathway stored in a
// database at every step. Run under the sanitizers too: shared pathways and
// seed sources are freed once, nothing leaks, and one seed gives one chain.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "SamplerFixtures.h"
#include "legacy/pathlib/DTIPathwayDatabase.h"
#include "legacy/sampler/DTIMetropolisChainTracer.h"
#include "legacy/sampler/DTISamplerGeometry.h"

using namespace samplertest;
using legacy::DTIMetropolisChainTracer;


TEST(PhantomChain, StoresRepeatedStatesAndFreesEverythingOnce) {
  std::weak_ptr<legacy::DTISeedGenerator> seeds;
  std::vector<std::weak_ptr<legacy::DTIPathway>> stored;
  {
    OlderPhantom ph;
    ASSERT_TRUE(ph.ok);
    seeds = ph.startSeeds;
    std::ostringstream log;
    auto c = ph.makeChain(ph.factory, {1.0, 0.5}, &log);
    legacy::DTIPathwayDatabase db;
    std::srand(151);
    int repeats = 0;
    const int steps = 400;
    for (int j = 0; j < steps; ++j) {
      if (j == 100) c->multTemps(2);
      const PathPtr p = c->computeNextPath();
      ASSERT_TRUE(p);
      if (db.getNumFibers() > 0 && db.getPathwayShared(db.getNumFibers() - 1) == p) ++repeats;
      p->raiseUseCount();
      db.addPathway(p);
      stored.push_back(p);
      // Every stored pathway runs from the start region to the end region.
      const DTIVector first = legacy::DTISamplerGeometry::toVoxels(p->getPointV(0), ph.voxel());
      const DTIVector last = legacy::DTISamplerGeometry::toVoxels(p->getPointV(p->getNumPoints() - 1), ph.voxel());
      EXPECT_TRUE(legacy::DTISamplerGeometry::inBox(first, ph.params->_start_voi_pos, ph.params->_start_voi_size));
      EXPECT_TRUE(legacy::DTISamplerGeometry::inBox(last, ph.params->_end_voi_pos, ph.params->_end_voi_size));
      EXPECT_LE(p->getNumPoints(), int(ph.params->_max_nodes));
    }
    EXPECT_GT(repeats, 20) << "rejected moves store the same pathway again";
    unsigned moves = 0;
    for (std::size_t i = 0; i < c->getNumMutations(); ++i) {
      EXPECT_GT(c->getAcceptedCount(i) + c->getRejectedCount(i), 0u) << c->getMutation(i)->getName();
      moves += c->getAcceptedCount(i) + c->getRejectedCount(i);
    }
    // Translation and end-segment regrowth move the chain; interior
    // regrowth is seldom accepted here (its random walk between fixed ends
    // turns sharply when it adds nodes).
    EXPECT_GT(c->getAcceptedCount(0), 0u);
    EXPECT_GT(c->getAcceptedCount(2), 10u);
    EXPECT_EQ(moves + c->getStuckSteps(), unsigned(2 * steps)) << "one counted move per chain and step";
    EXPECT_GT(c->getSwapsAttempted(0), 0u);
    EXPECT_NE(log.str().find("Restart Mut: ESR Mutation"), std::string::npos);
    EXPECT_NE(log.str().find("Changing temperature to: 1"), std::string::npos);
    // Chain 0's current pathway is held by the chain and the database.
    EXPECT_GE(c->getChainPathway(0).use_count(), 2);
  }
  EXPECT_TRUE(seeds.expired());
  for (const auto& w : stored) EXPECT_TRUE(w.expired());
}

TEST(PhantomChain, OneSeedGivesOneChain) {
  OlderPhantom ph;
  ASSERT_TRUE(ph.ok);
  std::vector<std::vector<Vector3<float>>> runs[2];
  for (int run = 0; run < 2; ++run) {
    std::ostringstream log;
    auto c = ph.makeChain(ph.factory, {1.0, 0.6, 0.3}, &log);
    std::srand(157);
    for (int j = 0; j < 150; ++j) runs[run].push_back(c->computeNextPath()->points());
  }
  ASSERT_EQ(runs[0].size(), runs[1].size());
  for (std::size_t j = 0; j < runs[0].size(); ++j) EXPECT_EQ(runs[0][j], runs[1][j]) << "step " << j;
  // And the chain moved.
  EXPECT_NE(runs[0].front(), runs[0].back());
}
