// kesprivan's kernel: a vertex above a regular ring sinks towards it by
// lambda of its height per step, symmetric weights cancel across the ring,
// an empty ring keeps its vertex; ring entries and counts it cannot use are
// refused.
#include "CurvatureSmoothing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "MexError.h"
#include "MexKernelTest.h"

namespace mex = kelvane::mex;
using kelvane::test::refusalOf;

TEST(CurvatureSmoothing, AVertexAboveARegularRingSinksByLambdaOfItsHeight) {
  // Vertex 1 at height h above a regular hexagon (vertices 2..7) in z = 0;
  // the hexagon's vertices have empty rings and stay.
  const double h = 0.8, lambda = 0.3, pi = std::acos(-1.0);
  std::vector<double> x = {0}, y = {0}, z = {h};
  for (int k = 0; k < 6; ++k) {
    x.push_back(std::cos(k * pi / 3));
    y.push_back(std::sin(k * pi / 3));
    z.push_back(0);
  }
  const std::size_t n = x.size();
  mex::VertexRings rings;
  const double ring[] = {2, 3, 4, 5, 6, 7};
  rings.appendRing(ring, 6, n);
  for (std::size_t i = 1; i < n; ++i) rings.appendRing(nullptr, 0, n);
  const mex::VertexPositions in{x.data(), y.data(), z.data(), n};
  for (std::size_t steps : {0, 1, 2, 5}) {
    std::vector<double> ox(n), oy(n), oz(n);
    mex::smoothByCurvature(in, rings, steps, lambda, ox.data(), oy.data(), oz.data());
    EXPECT_NEAR(ox[0], 0, 1e-14);
    EXPECT_NEAR(oy[0], 0, 1e-14);
    EXPECT_NEAR(oz[0], h * std::pow(1 - lambda, double(steps)), 1e-12) << steps;
    for (std::size_t i = 1; i < n; ++i) EXPECT_EQ(oz[i], 0);
  }
  // lambda 0 keeps every vertex; a negative lambda moves away.
  std::vector<double> ox(n), oy(n), oz(n);
  mex::smoothByCurvature(in, rings, 3, 0, ox.data(), oy.data(), oz.data());
  EXPECT_EQ(oz, z);
  mex::smoothByCurvature(in, rings, 1, -0.5, ox.data(), oy.data(), oz.data());
  EXPECT_NEAR(oz[0], 1.5 * h, 1e-12);
}

TEST(CurvatureSmoothing, RefusesRingEntriesAndCountsItCannotUse) {
  mex::VertexRings rings;
  const double good[] = {2, 3.9}, bad[] = {2, 5}, nan[] = {std::numeric_limits<double>::quiet_NaN()};
  rings.appendRing(good, 2, 4);
  EXPECT_EQ(rings.begin(0)[1], 2u);  // truncated, 0-based
  EXPECT_EQ(refusalOf([&] { rings.appendRing(bad, 2, 4); }), "Ne{2}(2) = 5 is not a vertex index in 1..4.");
  EXPECT_EQ(refusalOf([&] { rings.appendRing(nan, 1, 4); }), "Ne{2}(1) = nan is not a vertex index in 1..4.");
  const double inf = std::numeric_limits<double>::infinity();
  for (double bad : {inf, -inf, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(refusalOf([&] { mex::smoothingSteps(bad, "iterations"); }), "iterations must be a finite number.");
  EXPECT_EQ(mex::smoothingSteps(-2, "iterations"), 0u);
  EXPECT_EQ(mex::smoothingSteps(1.5, "iterations"), 2u);  // a positive non-integer runs its ceiling
  EXPECT_EQ(mex::smoothingSteps(1e300, "iterations"), std::numeric_limits<std::size_t>::max());  // not capped
}
