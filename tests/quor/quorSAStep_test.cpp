// The search's step in process, on the fixture and a group of one: the
// filing table, the loading of a group's candidates (unreadable ones
// dropped, the model's fascicles on them found), seeded runs of many steps
// against the invariants of the change set and the score, the group's
// convergence by stalling, and one seed giving one search.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

#include <boost/make_shared.hpp>

#include "QuorSearchScene.h"
#include "quorSA2.h"

using quorsearch::Scene;

namespace {

bool inModel(const quorSA2& sa, const spPID& id) {
  return quorPID::VecHasSPID(sa.model()._vvf.vPID, id);
}

std::vector<float> scores(const quorSA2& sa) {
  const auto& d = sa.scoreCache()->data;
  return std::vector<float>(d.begin(), d.end());
}

// The candidates of one group: every record of partition 0.
struct Group {
  quorModelDelta dS;
  VecOff offsets;
  VecVF fasc;
  VecVxType types;
};

void load(quorSA2& sa, Group& g, const VecOff& offsets) {
  g.offsets = offsets;
  sa.LoadVoxelPIDsFromOff(g.dS, g.fasc, g.types, g.offsets);
}

}  // namespace

TEST(quorSAStep, UpdatePIDOnIterationFilesByKindAndOutcome) {
  quorSA2 sa;
  struct Case {
    EvolveType e;
    bool accepted;
    const char* list;  // "add", "rem", "in" or "" (dropped)
  } cases[] = {
      {RemIn, true, "rem"},  {RemIn, false, "in"},  {AddRem, true, "in"}, {AddRem, false, "rem"},
      {RemAdd, true, ""},    {RemAdd, false, "add"}, {AddNew, true, "add"}, {AddNew, false, ""},
  };
  for (const Case& c : cases) {
    quorModelDelta dS;
    const spPID id(new quorPID(0, 100, 2, 9));
    const spVFasc vf = boost::make_shared<quorVoxFasc>();
    sa.UpdatePIDOnIteration(c.accepted, c.e, id, vf, dS);
    const std::map<std::string, const quorVecVoxFasc*> lists = {{"add", &dS.vAdd}, {"rem", &dS.vRem}, {"in", &dS.vIn}};
    for (const auto& [name, list] : lists) {
      const bool here = name == c.list;
      ASSERT_EQ(list->vPID.size(), here ? 1u : 0u) << c.e << " " << c.accepted << " " << name;
      ASSERT_EQ(list->vF.size(), list->vPID.size());
      if (here) {
        EXPECT_EQ(list->vPID[0], id);  // the same object, not a copy
        EXPECT_EQ(list->vF[0], vf);
      }
    }
    // No fascicle is never filed, whatever the kind.
    quorModelDelta none;
    sa.UpdatePIDOnIteration(true, c.e, spPID(new quorPID(NOFASC)), vf, none);
    EXPECT_TRUE(none.vAdd.vPID.empty() && none.vRem.vPID.empty() && none.vIn.vPID.empty());
  }
  quorModelDelta dS;
  EXPECT_EXIT(sa.UpdatePIDOnIteration(true, static_cast<EvolveType>(4), spPID(new quorPID(0, 1, 2, 9)), nullptr, dS),
              testing::ExitedWithCode(1), "EvolveType");
}

TEST(quorSAStep, CandidatesThatCannotBeReadAreDroppedAndTheModelsFasciclesFound) {
  Scene s;
  const std::string out = s.indexed("out");
  // A model of the true fascicles, one of them twice.
  std::vector<unsigned char> model = kelvane::test::readFileBytes(s.files.truth);
  model.insert(model.end(), model.begin(), model.begin() + 10);
  kelvane::test::writeFileBytes(out + "/model.pid", model);
  auto sa = s.search(out);
  ASSERT_EQ(sa->model()._vvf.vPID.size(), 25u);

  const VecOff records = s.offsets();
  std::uint64_t fileSize = std::filesystem::file_size(s.files.root);
  // Beyond the file, inside a record's points, and the single-point record.
  VecOff offsets = records;
  offsets.insert(offsets.begin() + 3, static_cast<std::uint32_t>(fileSize + 40));
  offsets.push_back(records[0] + 24);
  Group g;
  load(*sa, g, offsets);
  int singlePoint = 0, readable = 0;
  for (const auto& rec : s.files.partitions[0].records) (rec.points < 2 ? singlePoint : readable)++;
  ASSERT_EQ(singlePoint, 1);
  ASSERT_EQ(g.offsets.size(), static_cast<std::size_t>(readable));
  ASSERT_EQ(g.fasc.size(), g.offsets.size());
  ASSERT_EQ(g.types.size(), g.offsets.size());
  // The survivors in their order, each with its tube and one label per point.
  std::size_t k = 0;
  for (const auto& rec : s.files.partitions[0].records) {
    if (rec.points < 2) continue;
    EXPECT_EQ(g.offsets[k], rec.offset);
    ASSERT_FALSE(g.fasc[k].vF.empty());
    EXPECT_EQ(static_cast<std::size_t>(g.fasc[k].vF.back()) + 2, g.types[k].size());
    EXPECT_EQ(g.types[k].size(), static_cast<std::size_t>(rec.points));
    ++k;
  }
  // Every model fascicle lies on a candidate: all 25 are in vIn as the
  // model's own objects, candidates from last to first, each candidate's in
  // model order (the repeated first fascicle right after its original).
  const std::vector<spPID>& ids = sa->model()._vvf.vPID;
  ASSERT_EQ(g.dS.vIn.vPID.size(), 25u);
  ASSERT_EQ(g.dS.vIn.vF.size(), 25u);
  std::vector<spPID> expected;
  for (std::size_t c = g.offsets.size(); c-- > 0;)
    for (const spPID& id : ids)
      if (id->nFileOffset == g.offsets[c]) expected.push_back(id);
  EXPECT_EQ(g.dS.vIn.vPID, expected);
  // Each cut holds exactly the voxels of the fascicle as the model loaded it.
  for (std::size_t i = 0; i < 25; ++i) {
    auto pathway = quorPDBManager(s.files.root).getPathwayByPID(*g.dS.vIn.vPID[i]);
    quorVoxFasc whole;
    ASSERT_TRUE(quorVoxFasc::voxelizeThickFascicle(pathway.get(), sa->observation(), whole, 1.0f));
    const quorVoxFasc& cut = *g.dS.vIn.vF[i];
    ASSERT_EQ(cut.vV.size(), whole.vV.size());
    for (std::size_t v = 0; v < cut.vV.size(); ++v) {
      EXPECT_TRUE(sameVoxel(cut.vV[v], whole.vV[v]));
      EXPECT_EQ(cut.vP[v], whole.vP[v]);
    }
  }
}

TEST(quorSAStep, SeededStepsKeepTheChangeSetAndTheScoreConsistent) {
  Scene s;
  const std::string out = s.indexed("out");
  auto sa = s.search(out);
  Group g;
  load(*sa, g, s.offsets());
  std::srand(20240611);
  sa->ResetGroupConvergence();
  int accepted = 0, rejected = 0, exact = 0;
  for (int step = 0; step < 3000; ++step) {
    const double q0 = sa->networkScore();
    const std::multiset<spPID> before(sa->model()._vvf.vPID.begin(), sa->model()._vvf.vPID.end());
    const std::vector<float> cache = scores(*sa);
    sa->RunSAIteration(g.offsets, g.fasc, g.types, g.dS);
    const double q = sa->networkScore();
    // The network score sums the change of each touched voxel against the
    // voxel's cached score, which is kept in single precision (scores of
    // this scene reach 1e3 while a step is tried, an ulp of 6e-5), and
    // undoing a change where other fascicles share a voxel rounds again: an
    // undone step brings it back up to a few such roundings.
    const double rounding = 1e-6 * std::fabs(q0) + 1e-3;
    ASSERT_GE(q, q0 - rounding) << step;
    // An undone removal puts the fascicle back at the end of the list.
    const std::multiset<spPID> after(sa->model()._vvf.vPID.begin(), sa->model()._vvf.vPID.end());
    if (after != before) {
      ++accepted;
      ASSERT_GT(static_cast<float>(q - q0), 0.0f) << step;
    } else {
      // Rejected, or nothing proposed: every voxel's score is back, exactly
      // where no other fascicle shares the voxels touched.
      ++rejected;
      ASSERT_LE(q, q0 + rounding) << step;
      const std::vector<float> now = scores(*sa);
      bool same = true;
      for (std::size_t v = 0; v < now.size(); ++v) {
        same = same && now[v] == cache[v];
        ASSERT_NEAR(now[v], cache[v], 1e-5 * std::fabs(cache[v]) + 1e-6) << step << " voxel " << v;
      }
      exact += same;
    }
    for (const spPID& id : g.dS.vAdd.vPID) ASSERT_TRUE(inModel(*sa, id)) << step;
    for (const spPID& id : g.dS.vIn.vPID) ASSERT_TRUE(inModel(*sa, id)) << step;
    for (const spPID& id : g.dS.vRem.vPID) ASSERT_FALSE(inModel(*sa, id)) << step;
    ASSERT_EQ(g.dS.vAdd.vF.size(), g.dS.vAdd.vPID.size());
    ASSERT_EQ(g.dS.vRem.vF.size(), g.dS.vRem.vPID.size());
    ASSERT_EQ(g.dS.vIn.vF.size(), g.dS.vIn.vPID.size());
  }
  EXPECT_GT(accepted, 10);
  EXPECT_GT(rejected, 1000);
  // Most undone steps touch no voxel that another fascicle holds.
  EXPECT_GT(exact, rejected / 2);
  // Every fascicle in the model is a sub-fascicle of a candidate: a run of
  // points between anchors at least minpts apart.
  for (const spPID& id : sa->model()._vvf.vPID) {
    EXPECT_EQ(id->FileNum, 0);
    EXPECT_NE(std::find(g.offsets.begin(), g.offsets.end(), id->nFileOffset), g.offsets.end());
    EXPECT_GE(id->sID2 - id->sID1, 5);
    EXPECT_GE(id->sID1, 0);
  }
  // The search found the fixture's signal: far above the empty network.
  EXPECT_GT(sa->networkScore(), -1.0);
}

TEST(quorSAStep, AGroupProposingNothingConvergesAfterTheRunLength) {
  Scene s;
  const std::string out = s.indexed("out");
  // No candidate has a sub-fascicle of 1000 points: every step proposes none.
  for (unsigned runLength : {37u, 0u}) {
    auto sa = s.search(out, {"--minpts", "1000", "--convRunLengthVG", std::to_string(runLength), "-t", "1,1,6,10"});
    Group g;
    load(*sa, g, {s.offsets()[0]});
    ASSERT_EQ(g.offsets.size(), 1u);
    const double q0 = sa->networkScore();
    const std::vector<float> cache = scores(*sa);
    sa->ResetGroupConvergence();
    unsigned int steps = 0, rounds = 0;
    std::vector<unsigned int> perRound;
    while (rounds < 6 && !sa->groupConverged()) {
      perRound.push_back(sa->RunInnerVoxSteps(g.offsets, g.fasc, g.types, g.dS));
      steps += perRound.back();
      ++rounds;
    }
    if (runLength == 37) {
      EXPECT_TRUE(sa->groupConverged());
      EXPECT_EQ(steps, 37u);
      EXPECT_EQ(perRound, (std::vector<unsigned int>{10, 10, 10, 7}));
      EXPECT_EQ(sa->groupStall(), 37u);
    } else {
      EXPECT_FALSE(sa->groupConverged());
      EXPECT_EQ(steps, 60u);
    }
    EXPECT_EQ(sa->networkScore(), q0);
    EXPECT_EQ(scores(*sa), cache);
    EXPECT_TRUE(sa->model()._vvf.vPID.empty());
    EXPECT_TRUE(g.dS.vAdd.vPID.empty());
    // A converged group takes no further step.
    if (sa->groupConverged()) {
      EXPECT_EQ(sa->RunInnerVoxSteps(g.offsets, g.fasc, g.types, g.dS), 0u);
    }
  }
}

TEST(quorSAStep, OneSeedGivesOneSearch) {
  Scene s;
  const std::string out = s.indexed("out");
  struct Result {
    std::vector<quorPID> ids;
    double score;
    std::vector<int> groups;
  };
  const auto searchFrom = [&](unsigned seed) {
    auto sa = s.search(out);
    std::srand(seed);
    sa->walk().start();
    Result r;
    for (int k = 0; k < 12; ++k) {
      Group g;
      int vg = -1;
      sa->FillModelDeltaFromVoxels(g.dS, g.offsets, g.fasc, g.types, vg);
      r.groups.push_back(vg);
      sa->ResetGroupConvergence();
      for (int round = 0; round < 2; ++round) sa->RunInnerVoxSteps(g.offsets, g.fasc, g.types, g.dS);
    }
    for (const spPID& id : sa->model()._vvf.vPID) r.ids.push_back(*id);
    r.score = sa->networkScore();
    return r;
  };
  const Result a = searchFrom(77), b = searchFrom(77), c = searchFrom(78);
  ASSERT_FALSE(a.ids.empty());
  EXPECT_EQ(a.ids, b.ids);
  EXPECT_EQ(std::memcmp(&a.score, &b.score, sizeof(double)), 0);
  EXPECT_EQ(a.groups, b.groups);
  EXPECT_NE(a.groups, c.groups);
}
