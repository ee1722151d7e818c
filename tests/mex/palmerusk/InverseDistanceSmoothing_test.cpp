// palmerusk's kernel: one step on two faces against the weights written out,
// edges of two faces counted twice, a vertex in no face kept, steps applied
// in turn; faces and counts it cannot use are refused.
#include "InverseDistanceSmoothing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "MexError.h"
#include "MexKernelTest.h"

namespace mex = kelvane::mex;
using kelvane::test::refusalOf;

TEST(InverseDistanceSmoothing, OneStepMovesTowardsTheInverseDistanceMean) {
  // Faces (1 2 3) and (1 3 4): the edge 1-3 is in both. Vertex 5 is in none.
  const std::vector<double> x = {0, 2, 2, 0, 9}, y = {0, 0, 1, 3, 9}, z = {0, 0, 0, 1, 9};
  const double f1[] = {1, 1}, f2[] = {2, 3}, f3[] = {3, 4};
  const std::vector<mex::TriangleFace> faces = mex::readFaces(f1, f2, f3, 2, 5);
  const mex::VertexPositions in{x.data(), y.data(), z.data(), 5};
  mex::InverseDistanceSettings s;
  s.steps = 1;
  s.lambda = 0.4;
  s.sigma = 0.25;
  std::vector<double> ox(5), oy(5), oz(5);
  mex::smoothInverseDistance(faces, in, s, ox.data(), oy.data(), oz.data());
  // Vertex 1's neighbours: 2 once, 3 twice (both faces), 4 once.
  auto w = [&](int a, int b) {
    return 1 / (std::hypot(x[a] - x[b], y[a] - y[b], z[a] - z[b]) + s.sigma);
  };
  const double w2 = w(0, 1), w3 = 2 * w(0, 2), w4 = w(0, 3), sum = w2 + w3 + w4;
  const double mx = (w2 * x[1] + w3 * x[2] + w4 * x[3]) / sum, my = (w2 * y[1] + w3 * y[2] + w4 * y[3]) / sum,
               mz = (w2 * z[1] + w3 * z[2] + w4 * z[3]) / sum;
  EXPECT_NEAR(ox[0], x[0] + (mx - x[0]) * s.lambda, 1e-14);
  EXPECT_NEAR(oy[0], y[0] + (my - y[0]) * s.lambda, 1e-14);
  EXPECT_NEAR(oz[0], z[0] + (mz - z[0]) * s.lambda, 1e-14);
  EXPECT_EQ(ox[4], 9);
  EXPECT_EQ(oz[4], 9);
  // Two steps are the one-step result smoothed again.
  const mex::VertexPositions once{ox.data(), oy.data(), oz.data(), 5};
  std::vector<double> tx(5), ty(5), tz(5), ax(5), ay(5), az(5);
  mex::smoothInverseDistance(faces, once, s, tx.data(), ty.data(), tz.data());
  s.steps = 2;
  mex::smoothInverseDistance(faces, in, s, ax.data(), ay.data(), az.data());
  EXPECT_EQ(ax, tx);
  EXPECT_EQ(az, tz);
  // No steps, or lambda 0: the input.
  s.steps = 0;
  mex::smoothInverseDistance(faces, in, s, ax.data(), ay.data(), az.data());
  EXPECT_EQ(ax, x);
  s.steps = 3;
  s.lambda = 0;
  mex::smoothInverseDistance(faces, in, s, ax.data(), ay.data(), az.data());
  EXPECT_EQ(ay, y);
}

TEST(InverseDistanceSmoothing, RefusesFacesAndCountsItCannotUse) {
  const double f1[] = {1, 2}, f2[] = {2, 3}, f3[] = {3, 0.5}, big[] = {3, 4};
  EXPECT_EQ(refusalOf([&] { mex::readFaces(f1, f2, f3, 2, 3); }), "F3(2) = 0.5 is not a vertex index in 1..3.");
  EXPECT_EQ(refusalOf([&] { mex::readFaces(f1, big, f2, 2, 3); }), "F2(2) = 4 is not a vertex index in 1..3.");
  EXPECT_EQ(mex::readFaces(f1, f2, big, 1, 3).size(), 1u);  // only `count` faces are read
  EXPECT_EQ(refusalOf([&] { mex::smoothingSteps(std::numeric_limits<double>::infinity(), "iterations"); }),
            "iterations must be a finite number.");
}
