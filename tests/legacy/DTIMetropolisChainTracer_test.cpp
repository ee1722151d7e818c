// The tempered chain: swaps, temperatures, counting, the weighted choice of
// mutations, first states, the settings' checks, and detailed balance with
// stub mutations over a few pathways of known target weight.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <sstream>

#include "SamplerFixtures.h"
#include "legacy/pathlib/DTIFatalError.h"
#include "legacy/pathlib/DTIMath.h"
#include "legacy/sampler/DTIMetropolisChainTracer.h"

using namespace samplertest;
using legacy::DTIMetropolisChainTracer;

namespace {

// A pathway of seven points whose five turns are all `degrees` (in the x-y
// plane), so that its prior is known in closed form.
PathPtr turning(double degrees) {
  std::vector<Vector3<float>> pts;
  double x = 5, y = 5, heading = 0.2;
  pts.push_back(Vector3<float>(float(x), float(y), 5));
  for (int i = 0; i < 6; ++i) {
    if (i > 0) heading += degrees * kPi / 180;
    x += std::cos(heading);
    y += std::sin(heading);
    pts.push_back(Vector3<float>(float(x), float(y), 5));
  }
  return pathThrough(pts);
}

// The target weight of a state: its prior at scale 1 and spread 0.628, the
// measure the swaps compare.
double target(const PathPtr& p) {
  legacy::DTIPathwayTerms t(nullptr, nullptr);
  return t.prior(p.get(), 1.0, 0.628);
}

// Proposes one of the other states uniformly (so the proposal is symmetric),
// never refuses, and returns b (P(proposed) - P(current)): the chain at b
// then has the stationary weights exp(b P). Without a pathway it restarts
// with the next state of its queue (or the first state).
class StateMutation : public legacy::DTIMutation {
 public:
  StateMutation(double weight, std::vector<PathPtr> states, bool restart = true)
      : DTIMutation(weight, nullptr, 1.0), _states(std::move(states)) {
    _restart = restart;
    _name = "State Mutation";
    for (const PathPtr& p : _states) _targets.push_back(target(p));
  }
  std::deque<PathPtr> firstStates;
  double refuseProbability = 0;
  long proposals = 0;

  double proposeMutation(const PathPtr& current, PathPtr& proposed, double b) override {
    ++proposals;
    if (!current) {
      if (firstStates.empty()) {
        proposed = _states[0];
      } else {
        proposed = firstStates.front();
        firstStates.pop_front();
      }
      return 0;
    }
    if (refuseProbability > 0 && legacy::DTIMath::randzeroone() < refuseProbability) {
      proposed = current;
      return 0;
    }
    std::size_t i = 0;
    while (_states[i] != current) ++i;
    std::size_t j = static_cast<std::size_t>(legacy::DTIMath::randzeroone() * double(_states.size() - 1));
    if (j >= i) ++j;
    proposed = _states[j];
    return b * (_targets[j] - _targets[i]);
  }

 private:
  std::vector<PathPtr> _states;
  std::vector<double> _targets;
};

// A restart mutation that hands out a fixed list of candidates in turn, or
// nothing at all.
class CandidateMutation : public legacy::DTIMutation {
 public:
  explicit CandidateMutation(std::vector<PathPtr> c) : DTIMutation(1, nullptr, 1.0), _c(std::move(c)) {
    _restart = true;
    _name = "Candidate Mutation";
  }
  double proposeMutation(const PathPtr&, PathPtr& proposed, double) override {
    proposed = _next < _c.size() ? _c[_next++] : nullptr;
    return -0.5 * double(_next);
  }
  std::string lastRefusal() const override { return "nothing to offer"; }

 private:
  std::vector<PathPtr> _c;
  std::size_t _next = 0;
};

std::unique_ptr<DTIMetropolisChainTracer> chain(legacy::DTIPathwayFactory& f) {
  return std::make_unique<DTIMetropolisChainTracer>(3, nullptr, nullptr, &f, nullptr, nullptr, nullptr, 1.0);
}

std::vector<PathPtr> fourStates() { return {turning(0), turning(40), turning(60), turning(85)}; }

}  // namespace

TEST(Chain, SingleChainNeverSwaps) {
  legacy::DTIPathwayFactory f;
  auto c = chain(f);
  c->addInvTemp(1.0);
  c->setTempSwapProb(0.9);
  c->addMutation(std::make_unique<StateMutation>(1, fourStates()));
  std::srand(101);
  for (int i = 0; i < 200; ++i) c->computeNextPath();
  EXPECT_EQ(c->getSwapsAttempted(0), 0u);
  EXPECT_EQ(c->getSwapsAccepted(0), 0u);
  std::ostringstream out;
  c->printSwapInfo(out);
  EXPECT_EQ(out.str(), "");
}

TEST(Chain, UniformWeightSwapsAlwaysSucceed) {
  legacy::DTIPathwayFactory f;
  auto c = chain(f);
  for (double b : {1.0, 0.5, 0.25}) c->addInvTemp(b);
  c->setTempSwapProb(0.5);
  c->setWeightType(UNIF);
  c->addMutation(std::make_unique<StateMutation>(1, fourStates()));
  std::srand(103);
  for (int i = 0; i < 500; ++i) c->computeNextPath();
  for (std::size_t g = 0; g < 2; ++g) {
    EXPECT_GT(c->getSwapsAttempted(g), 50u);
    EXPECT_EQ(c->getSwapsAccepted(g), c->getSwapsAttempted(g));
  }
  std::ostringstream out;
  c->printSwapInfo(out);
  std::ostringstream expected;
  expected << "Temps 1-0.5 Swaps accepted / attempted: " << c->getSwapsAccepted(0) << " / " << c->getSwapsAttempted(0)
           << "\nTemps 0.5-0.25 Swaps accepted / attempted: " << c->getSwapsAccepted(1) << " / "
           << c->getSwapsAttempted(1) << "\n";
  EXPECT_EQ(out.str(), expected.str());
}

TEST(Chain, SwapsFollowTheTemperedRatio) {
  // Chains at 1 and 0.5 holding a better and a worse pathway (prior at scale
  // 1, spread 0.628). With the better one cold the swap is taken with
  // probability exp(0.5 (s1 - s0)); with the worse one cold, always.
  const std::vector<PathPtr> states = fourStates();
  for (DTIPathWeight w : {PRIOR, POST}) {
    legacy::DTIPathwayFactory f;
    auto c = chain(f);
    c->addInvTemp(1.0);
    c->addInvTemp(0.5);
    c->setWeightType(w);
    auto m = std::make_unique<StateMutation>(1, states);
    m->firstStates = {states[0], states[2]};
    c->addMutation(std::move(m));
    c->setStartPathTries(1);
    std::srand(107);
    c->computeNextPath();
    ASSERT_EQ(c->getChainPathway(0), states[0]);
    ASSERT_EQ(c->getChainPathway(1), states[2]);
    // Without a PDF-parameter or tensor volume the likelihood is 0 for POST:
    // both types compare the priors.
    const double good = target(states[0]), bad = target(states[2]);
    long fromBad = 0, takenFromBad = 0, fromGood = 0, takenFromGood = 0;
    for (int i = 0; i < 20000; ++i) {
      const bool coldIsBetter = c->getChainPathway(0) == states[0];
      const unsigned before = c->getSwapsAccepted(0);
      c->proposeTempSwap();
      const bool taken = c->getSwapsAccepted(0) > before;
      EXPECT_EQ(taken, c->getChainPathway(0) != (coldIsBetter ? states[0] : states[2]));
      if (coldIsBetter) {
        ++fromGood;
        takenFromGood += taken;
      } else {
        ++fromBad;
        takenFromBad += taken;
      }
    }
    EXPECT_EQ(takenFromBad, fromBad) << "s0 < s1: always";
    expectFrequency(takenFromGood, fromGood, std::exp(0.5 * (bad - good)), "s0 > s1");
    EXPECT_EQ(c->getSwapsAttempted(0), 20000u);
  }
}

TEST(Chain, MultTempsTableAndItsMessages) {
  legacy::DTIPathwayFactory f;
  auto c = chain(f);
  std::ostringstream log;
  c->setLog(&log);
  for (double b : {0.3, 0.6, 1.0}) c->addInvTemp(b);
  c->multTemps(2);
  EXPECT_DOUBLE_EQ(c->getInvTemp(0), 0.6);
  EXPECT_EQ(c->getInvTemp(1), 1.0);
  EXPECT_EQ(c->getInvTemp(2), 1.0);
  EXPECT_EQ(log.str(), "Changing temperature to: 0.6\nChanging temperature to: 1\nChanging temperature to: 1\n");
  EXPECT_THROW(c->multTemps(NAN), legacy::DTIFatalError);
}

TEST(Chain, RefusedMovesAreNotCounted) {
  legacy::DTIPathwayFactory f;
  auto c = chain(f);
  c->addInvTemp(1.0);
  auto m = std::make_unique<StateMutation>(1, fourStates());
  m->refuseProbability = 0.6;
  StateMutation* stub = m.get();
  c->addMutation(std::move(m));
  std::srand(109);
  const int steps = 3000;
  for (int i = 0; i < steps; ++i) c->computeNextPath();
  // One count per step (the first state included), whatever was refused.
  EXPECT_EQ(c->getAcceptedCount(0) + c->getRejectedCount(0), unsigned(steps));
  EXPECT_GT(stub->proposals, long(steps) * 2);
  EXPECT_EQ(c->getProposalCount(0), static_cast<unsigned long long>(stub->proposals));
}

TEST(Chain, EndlesslyRefusedStepsKeepThePathwayAndWarnOnce) {
  legacy::DTIPathwayFactory f;
  auto c = chain(f);
  std::ostringstream log;
  c->setLog(&log);
  c->addInvTemp(1.0);
  auto m = std::make_unique<StateMutation>(1, fourStates());
  m->refuseProbability = 1.0;
  c->addMutation(std::move(m));
  c->setMaxTransitionDraws(50);
  std::srand(113);
  const PathPtr first = c->computeNextPath();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(c->computeNextPath(), first);
  EXPECT_EQ(c->getAcceptedCount(0), 1u);  // the first state only
  EXPECT_EQ(c->getRejectedCount(0), 0u);
  EXPECT_EQ(c->getStuckSteps(), 10u);
  const std::string text = log.str();
  EXPECT_NE(text.find("Warning: every mutation refused 50 proposals"), std::string::npos);
  EXPECT_EQ(text.find("Warning", text.find("Warning") + 1), std::string::npos) << "warned once";
}

TEST(Chain, WithoutMutationsTheStepKeepsItsPathway) {
  legacy::DTIPathwayFactory f;
  auto c = chain(f);
  std::srand(127);
  EXPECT_EQ(c->computeNextPath(), nullptr);
  EXPECT_EQ(c->getNumChains(), 1u) << "a chain at b = 1 is added";
  EXPECT_EQ(c->getInvTemp(0), 1.0);
}

TEST(Chain, MutationChoiceFollowsTheWeights) {
  legacy::DTIPathwayFactory f;
  auto c = chain(f);
  c->addInvTemp(1.0);
  const std::vector<PathPtr> states = fourStates();
  const double w[4] = {1, 0, 2, 7};
  for (double wi : w) c->addMutation(std::make_unique<StateMutation>(wi, states, false));
  c->addMutation(std::make_unique<StateMutation>(0, states, true));  // restart, weight 0: never chosen
  auto restart = std::make_unique<StateMutation>(1e-300, states, true);
  c->addMutation(std::move(restart));  // the first state's builder, never chosen for moves
  std::srand(131);
  const long steps = 30000;
  for (long i = 0; i < steps; ++i) c->computeNextPath();
  auto chosen = [&](std::size_t i) { return long(c->getAcceptedCount(i) + c->getRejectedCount(i)); };
  for (std::size_t i = 0; i < 4; ++i)
    expectFrequency(chosen(i), steps - 1, w[i] / 10.0, "mutation " + std::to_string(i));
  EXPECT_EQ(chosen(4), 0);
  EXPECT_EQ(chosen(5), 1) << "the first state only";
}

TEST(Chain, FirstStateKeepsTheBestCandidate) {
  // Scores are absorption weights: rate 1 per interior white-matter point,
  // both ends in their (whole-grid) boxes: a pathway of n points scores n - 2.
  Grid grid(20, 20, 20, Vector3<float>(1, 0, 0), 0.8);
  std::vector<PathPtr> candidates;
  std::vector<std::weak_ptr<legacy::DTIPathway>> watch;
  for (int n : {5, 3, 7, 7, 6}) {
    candidates.push_back(straightPath(Vector3<float>(3, 3, 3), Vector3<float>(1, 0, 0), n));
    watch.push_back(candidates.back());
  }
  for (bool acceptAll : {false, true}) {
    legacy::DTIPathwayFactory f;
    DTIMetropolisChainTracer c(3, nullptr, nullptr, &f, &grid.tensors, &grid.fa, nullptr, 1.0);
    std::ostringstream log;
    c.setLog(&log);
    c.terms().setStartBox(makeVector(10, 10, 10), makeVector(20, 20, 20));
    c.terms().setEndBox(makeVector(10, 10, 10), makeVector(20, 20, 20));
    c.terms().setAbsorptionRateNormal(1.0);
    c.setAcceptAll(acceptAll);
    c.setStartPathTries(5);
    c.addInvTemp(1.0);
    c.addMutation(std::make_unique<StateMutation>(3, fourStates(), false));
    c.addMutation(std::make_unique<CandidateMutation>(candidates));
    std::srand(137);
    const PathPtr first = c.computeNextPath();
    EXPECT_EQ(first, candidates[acceptAll ? 0 : 2]);
    EXPECT_EQ(log.str(), "Restart Mut: Candidate Mutation\n");
    EXPECT_EQ(c.getAcceptedCount(1), 1u);
  }
  // Only the test's own list and the chain's retained state held them.
  candidates.clear();
  for (const auto& w : watch) EXPECT_TRUE(w.expired());
}

TEST(Chain, SettingsAreCheckedWhenSet) {
  legacy::DTIPathwayFactory f;
  auto c = chain(f);
  for (double b : {-0.1, double(NAN), double(INFINITY)}) EXPECT_THROW(c->addInvTemp(b), legacy::DTIFatalError);
  EXPECT_NO_THROW(c->addInvTemp(0.0));
  for (double p : {1.0, 1.5, double(NAN)}) EXPECT_THROW(c->setTempSwapProb(p), legacy::DTIFatalError);
  EXPECT_NO_THROW(c->setTempSwapProb(0.99));
  EXPECT_THROW(c->setStartPathTries(0), legacy::DTIFatalError);
  EXPECT_THROW(c->setMaxTransitionDraws(0), legacy::DTIFatalError);
  EXPECT_THROW(c->setMaxFirstStateProposals(0), legacy::DTIFatalError);

  // Weights summing to 0: no move can be chosen.
  c->addMutation(std::make_unique<StateMutation>(0, fourStates()));
  EXPECT_THROW(c->computeNextPath(), legacy::DTIFatalError);

  // No restart mutation of positive weight ("ESRMut: 0"): no first state.
  auto d = chain(f);
  d->addMutation(std::make_unique<StateMutation>(1, fourStates(), false));
  d->addMutation(std::make_unique<StateMutation>(0, fourStates(), true));
  try {
    d->computeNextPath();
    FAIL();
  } catch (const legacy::DTIFatalError& e) {
    EXPECT_NE(std::string(e.what()).find("No restart mutation of positive weight"), std::string::npos);
    EXPECT_EQ(e.status(), 1);
  }
}

TEST(Chain, FirstStateSearchIsBoundedAndNamesTheRegions) {
  legacy::DTIPathwayFactory f;
  auto c = chain(f);
  std::ostringstream log;
  c->setLog(&log);
  c->terms().setStartBox(makeVector(4, 5, 6), makeVector(2, 2, 2));
  c->terms().setEndBox(makeVector(14, 15, 16), makeVector(1, 1, 1));
  c->addMutation(std::make_unique<CandidateMutation>(std::vector<PathPtr>{}));
  c->setMaxFirstStateProposals(100);
  try {
    c->computeNextPath();
    FAIL();
  } catch (const legacy::DTIFatalError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("start region (centre 4, 5, 6, size 2, 2, 2)"), std::string::npos) << what;
    EXPECT_NE(what.find("end region (centre 14, 15, 16"), std::string::npos) << what;
    EXPECT_NE(what.find("in 100 proposals"), std::string::npos) << what;
    EXPECT_NE(what.find("nothing to offer"), std::string::npos) << what;
  }
}

TEST(Chain, DetailedBalanceAtOneAndTwoTemperatures) {
  const std::vector<PathPtr> states = fourStates();
  double P[4];
  for (int k = 0; k < 4; ++k) P[k] = target(states[k]);
  ASSERT_GT(P[0] - P[3], 2.0) << "the states must differ enough to be told apart";
  for (int chains : {1, 2}) {
    legacy::DTIPathwayFactory f;
    auto c = chain(f);
    c->addInvTemp(1.0);
    if (chains == 2) c->addInvTemp(0.5);
    c->setTempSwapProb(0.3);
    c->setWeightType(PRIOR);
    auto m = std::make_unique<StateMutation>(1, states);
    m->firstStates = {states[3], states[1]};
    c->addMutation(std::move(m));
    c->setStartPathTries(1);
    std::srand(chains == 1 ? 139 : 149);
    // Thinned to every 20th step, the visits are close to independent draws.
    const long samples = 12000, thin = 20;
    long visits[2][4] = {{0}};
    for (long i = 0; i < 500; ++i) c->computeNextPath();  // burn-in
    for (long s = 0; s < samples; ++s) {
      for (long t = 0; t < thin; ++t) c->computeNextPath();
      for (int g = 0; g < chains; ++g)
        for (int k = 0; k < 4; ++k) visits[g][k] += c->getChainPathway(std::size_t(g)) == states[k];
    }
    for (int g = 0; g < chains; ++g) {
      const double b = c->getInvTemp(std::size_t(g));
      double z = 0;
      for (int k = 0; k < 4; ++k) z += std::exp(b * (P[k] - P[0]));
      for (int k = 0; k < 4; ++k)
        expectFrequency(visits[g][k], samples, std::exp(b * (P[k] - P[0])) / z,
                        "chain at b = " + std::to_string(b) + ", state " + std::to_string(k));
    }
    if (chains == 2) {
      EXPECT_GT(c->getSwapsAccepted(0), 100u);
    }
  }
}
