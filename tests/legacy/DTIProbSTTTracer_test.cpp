// The forward-step tracer: node counts, step lengths per axis, the LIKE sign
// rule, steps off the grid, its acceptance test and its bounded retries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "SamplerFixtures.h"
#include "legacy/pathlib/DTIFatalError.h"
#include "legacy/sampler/DTIProbSTTTracer.h"

using namespace samplertest;
using legacy::DTIProbSTTTracer;

namespace {

// Anisotropic, float-inexact voxels, so that a step per axis that ignored
// the voxel size would show in the lengths.
struct Tracing {
  Grid grid{12, 10, 8, Vector3<float>(0.3f, -0.5f, 0.8f), 0.7, 1.9f, 2.2f, 2.5f};
  legacy::DTIPathwayFactory factory;
  DTIProbSTTTracer tracer{3, &factory, &grid.tensors, &grid.fa, 1.0};
  Tracing() { tracer.setSeedPoint(makeVector(5.5f, 4.5f, 3.5f)); }
};

double segmentLength(const legacy::DTIPathway& p, int i) {
  const Vector3<float> d = p.points()[i + 1] - p.points()[i];
  return std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
}

}  // namespace

TEST(ForwardStep, MaximumNodesZeroOrOneGiveTheSeedAlone) {
  for (unsigned maxNodes : {0u, 1u}) {
    Tracing t;
    t.tracer.setMaxNodes(maxNodes);
    t.tracer.setPathWeightType(POST);
    DrawCounter draws;
    const PathPtr p = t.tracer.computeNextPath();
    ASSERT_TRUE(p);
    ASSERT_EQ(p->getNumPoints(), 1);
    EXPECT_EQ(p->getAlgorithmID(), 3);
    EXPECT_FLOAT_EQ(p->points()[0].x, 5.5f * 1.9f);
    EXPECT_FLOAT_EQ(p->points()[0].z, 3.5f * 2.5f);
    EXPECT_EQ(DrawCounter::count(), 0) << "no step, both sums 0: accepted without a draw";
  }
}

TEST(ForwardStep, WithoutAbsorptionEveryPathwayHasTheMaximumAndEqualSteps) {
  for (DTIPathWeight w : {UNIF, PRIOR, LIKE, POST}) {
    Tracing t;
    t.tracer.setMaxNodes(6);
    t.tracer.setPathWeightType(w);
    std::srand(11 + w);
    int full = 0;
    for (int call = 0; call < 40; ++call) {
      const PathPtr p = t.tracer.computeNextPath();
      if (!p) continue;  // a step left the grid
      ++full;
      ASSERT_EQ(p->getNumPoints(), 6) << "weight " << w;
      for (int i = 0; i + 1 < 6; ++i) EXPECT_NEAR(segmentLength(*p, i), 1.0, 2e-5) << "weight " << w;
    }
    EXPECT_GT(full, 10) << "weight " << w;
  }
}

TEST(ForwardStep, LikeTangentsNeverTurnBack) {
  Tracing t;
  t.tracer.setMaxNodes(8);
  t.tracer.setPathWeightType(LIKE);
  std::srand(5);
  int checked = 0;
  for (int call = 0; call < 60; ++call) {
    const PathPtr p = t.tracer.computeNextPath();
    if (!p) continue;
    for (int i = 0; i + 2 < p->getNumPoints(); ++i) {
      // Each step moves step size times the tangent in millimetres, so the
      // segments' dot product has the tangents' sign.
      const Vector3<float> a = p->points()[i + 1] - p->points()[i], b = p->points()[i + 2] - p->points()[i + 1];
      const double dot = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
      EXPECT_GE(dot, -1e-6);
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
}

TEST(ForwardStep, AStepOffTheGridGivesNull) {
  // Principal direction along x, FA high: each step is nearly +x or -x. From a
  // seed on the +x face a pathway exists exactly when its step heads inward.
  Grid grid(3, 3, 3, Vector3<float>(1, 0, 0), 0.85);
  legacy::DTIPathwayFactory factory;
  DTIProbSTTTracer tracer(3, &factory, &grid.tensors, &grid.fa, 0.5);
  tracer.setSeedPoint(makeVector(2, 1, 1));
  tracer.setMaxNodes(2);
  tracer.setPathWeightType(LIKE);
  std::srand(3);
  long nulls = 0;
  const long n = 2000;
  for (long i = 0; i < n; ++i) {
    const PathPtr p = tracer.computeNextPath();
    if (!p) {
      ++nulls;
      EXPECT_FALSE(tracer.acceptTriesExhausted());
      continue;
    }
    ASSERT_EQ(p->getNumPoints(), 2);
    EXPECT_LT(p->points()[1].x, p->points()[0].x);
  }
  expectFrequency(nulls, n, 0.5, "steps heading out of the grid");
}

TEST(ForwardStep, SeedOutsideTheVolumeGivesNull) {
  Tracing t;
  t.tracer.setMaxNodes(4);
  for (const DTIVector& seed : {makeVector(-0.5f, 1, 1), makeVector(1, 9.01f, 1), makeVector(1, 1, NAN)}) {
    t.tracer.setSeedPoint(seed);
    EXPECT_EQ(t.tracer.computeNextPath(), nullptr);
    EXPECT_FALSE(t.tracer.acceptTriesExhausted());
  }
}

TEST(ForwardStep, AcceptPathFollowsTheMetropolisRule) {
  struct Case {
    double a, b;
  };
  std::srand(23);
  for (const Case& c : {Case{0, 0}, Case{-1, 0}, Case{0.5, 0}, Case{-3, -1}, Case{-0.1, 0.2}}) {
    const long n = 20000;
    long accepted = 0;
    for (long i = 0; i < n; ++i) accepted += DTIProbSTTTracer::acceptPath(c.a, c.b);
    expectFrequency(accepted, n, std::min(1.0, std::exp(c.a - c.b)), "acceptPath(" + std::to_string(c.a) + ", " +
                                                                          std::to_string(c.b) + ")");
  }
  DrawCounter draws;
  EXPECT_TRUE(DTIProbSTTTracer::acceptPath(-2.5, -2.5));
  EXPECT_EQ(DrawCounter::count(), 0) << "equal sums accept without a draw";
}

TEST(ForwardStep, RetriesAreBoundedAndReported) {
  // POST on a long pathway: acceptance exp(L1 - L2) is tiny, so a few tries
  // give up; the exhaustion is told apart from a step off the grid.
  Grid grid(200, 40, 40, Vector3<float>(1, 0, 0), 0.2);
  legacy::DTIPathwayFactory factory;
  DTIProbSTTTracer tracer(3, &factory, &grid.tensors, &grid.fa, 0.5);
  tracer.setSeedPoint(makeVector(100, 20, 20));
  tracer.setMaxNodes(40);
  tracer.setPathWeightType(POST);
  tracer.setMaxAcceptTries(3);
  std::srand(7);
  int exhausted = 0;
  for (int i = 0; i < 20; ++i) {
    const PathPtr p = tracer.computeNextPath();
    if (!p && tracer.acceptTriesExhausted()) ++exhausted;
  }
  EXPECT_GT(exhausted, 15);
  EXPECT_THROW(tracer.setMaxAcceptTries(0), legacy::DTIFatalError);
}
