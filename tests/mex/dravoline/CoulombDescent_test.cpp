#include "CoulombDescent.h"
#include "InterruptCheck.h"
#include "MexError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace mex = kelvane::mex;

TEST(CoulombDescent, TheStepIsCarriedFromCallToCall) {
  // One point on the x axis and its antipode: the tangential force is
  // exactly zero, so every candidate ties and is rejected. From 0.01 the step
  // halves 27 times (0.01 / 2^27 < 1e-10 <= 0.01 / 2^26); a second call
  // starting from there halves once and stops.
  const std::vector<double> start = {1, 0, 0};
  double step = 0.01;
  mex::RecordingReporter first;
  const std::vector<double> p = mex::spreadOnSphere(start, step, first);
  EXPECT_EQ(step, std::ldexp(0.01, -27));
  EXPECT_EQ(first.text,
            "\nProcessing 2 points...."
            "\nFinal couloumb energy: 0.5000 (0.5000 before rotation).\n\n"
            "\nFinal couloumb energy after dipole elimination: 0.0000.\n\n");
  EXPECT_EQ(p, (std::vector<double>{-1, 0, 0}));  // the first flip is always kept
  mex::RecordingReporter second;
  mex::spreadOnSphere(start, step, second);
  EXPECT_EQ(step, std::ldexp(0.01, -28));
  EXPECT_EQ(second.ticks, 1u);
}

TEST(CoulombDescent, AFirstPointAtAPoleIsRotatedAboutY) {
  // h = 0: the general rotation would divide by zero. The point stays at its
  // pole through the descent (no tangential force), lands on (1, 0, 0) and
  // is flipped by the dipole elimination.
  for (double z : {1.0, -1.0}) {
    double step = 0.01;
    mex::RecordingReporter reporter;
    const std::vector<double> p = mex::spreadOnSphere({0, 0, z}, step, reporter);
    EXPECT_EQ(p, (std::vector<double>{-1, 0, 0})) << "z = " << z;
    EXPECT_NE(reporter.text.find("Final couloumb energy: 0.5000 (0.5000 before rotation)."), std::string::npos);
  }
}

TEST(CoulombDescent, ACandidateOfNaNEnergyIsRejected) {
  // Two coincident points: their forces are NaN, so is every candidate's
  // energy. Each is refused (a NaN never compares below the energy), the
  // step runs down and the points come back as given, not as NaN.
  const std::vector<double> start = {0, 1, 0, 0, 1, 0, 1, 0, 0};
  double step = 0.01;
  mex::NullReporter quiet;
  const std::vector<double> p = mex::spreadOnSphere(start, step, quiet);
  EXPECT_EQ(step, std::ldexp(0.01, -27));
  for (double c : p) EXPECT_TRUE(std::isfinite(c));
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(std::hypot(p[3 * i], p[3 * i + 1], p[3 * i + 2]), 1, 1e-12);
}

TEST(CoulombDescent, SixPointsWithTheirAntipodesReachTheIcosahedron) {
  // The antipodes follow the candidate: the set stays antipodal and every
  // start reaches the icosahedron's energy (49.1653 for its 12 vertices).
  for (unsigned seed = 1; seed <= 5; ++seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g;
    std::vector<double> start(18);
    for (std::size_t i = 0; i < 6; ++i) {
      double* v = &start[3 * i];
      for (int k = 0; k < 3; ++k) v[k] = g(rng);
      const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      for (int k = 0; k < 3; ++k) v[k] /= length;
    }
    double step = 0.01;
    mex::NullReporter quiet;
    std::vector<double> p = mex::spreadOnSphere(start, step, quiet);
    ASSERT_EQ(p.size(), 18u);
    for (std::size_t k = 0; k < 18; ++k) p.push_back(-p[k]);
    EXPECT_NEAR(mex::coulombEnergy(p.data(), 12), 49.1653, 1e-3) << "seed " << seed;
    for (std::size_t i = 0; i < 6; ++i)
      EXPECT_NEAR(std::hypot(p[3 * i], p[3 * i + 1], p[3 * i + 2]), 1, 1e-12);
  }
}

TEST(CoulombDescent, RandomStartsAreUnitVectors) {
  std::srand(11);
  const std::vector<double> p = mex::randomUnitVectors(50);
  for (std::size_t i = 0; i < 50; ++i) EXPECT_NEAR(std::hypot(p[3 * i], p[3 * i + 1], p[3 * i + 2]), 1, 1e-15);
}

namespace {
bool alwaysStop() { return true; }
}  // namespace

// Asked to stop, the descent ends with "interrupted." and keeps the step it
// was given: an interrupted call leaves nothing of its run behind.
TEST(CoulombDescent, AnInterruptedRunKeepsTheStep) {
  const std::vector<double> start = mex::randomUnitVectors(400);
  double step = 0.01;
  mex::NullReporter quiet;
  const mex::InterruptSource previous = mex::setInterruptSource(&alwaysStop);
  try {
    mex::spreadOnSphere(start, step, quiet);
    ADD_FAILURE() << "not interrupted";
  } catch (const mex::Error& e) {
    EXPECT_STREQ(e.what(), "interrupted.");
  }
  mex::setInterruptSource(previous);
  EXPECT_EQ(step, 0.01);
}
