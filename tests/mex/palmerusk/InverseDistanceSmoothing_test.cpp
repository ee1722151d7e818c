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

TEST(InverseDistanceSmoothing, AnyScaleGivesTheScaledResult) {
  // Positions and sigma scaled together: the same smoothing, scaled. A
  // power-of-two scale far from 1 is exact; a sigma beyond every edge length
  // by more than the double range gives equal weights.
  const std::vector<double> x = {0, 2, 2, 0, 9}, y = {0, 0, 1, 3, 9}, z = {0, 0, 0, 1, 9};
  const double f1[] = {1, 1}, f2[] = {2, 3}, f3[] = {3, 4};
  const std::vector<mex::TriangleFace> faces = mex::readFaces(f1, f2, f3, 2, 5);
  mex::InverseDistanceSettings s;
  s.steps = 2;
  s.lambda = 0.4;
  s.sigma = 0.25;
  std::vector<double> ox(5), oy(5), oz(5);
  mex::smoothInverseDistance(faces, {x.data(), y.data(), z.data(), 5}, s, ox.data(), oy.data(), oz.data());
  for (double scale : {0x1p600, 0x1p-600, 0x1p-990, 1e160, 1e-160, 1e-300}) {
    std::vector<double> sx(5), sy(5), sz(5), rx(5), ry(5), rz(5);
    for (int i = 0; i < 5; ++i) sx[i] = x[i] * scale, sy[i] = y[i] * scale, sz[i] = z[i] * scale;
    mex::InverseDistanceSettings t = s;
    t.sigma = s.sigma * scale;
    mex::smoothInverseDistance(faces, {sx.data(), sy.data(), sz.data(), 5}, t, rx.data(), ry.data(), rz.data());
    for (int i = 0; i < 5; ++i) {
      EXPECT_NEAR(rx[i] / scale, ox[i], 1e-13) << scale;
      EXPECT_NEAR(ry[i] / scale, oy[i], 1e-13) << scale;
      EXPECT_NEAR(rz[i] / scale, oz[i], 1e-13) << scale;
    }
  }
  // Equal weights: vertex 1's mean is (2 + 2 * 2 + 0) / 4 in x.
  s.steps = 1;
  s.lambda = 1;
  s.sigma = 1e300;
  std::vector<double> tx(5), ty(5), tz(5);
  for (int i = 0; i < 5; ++i) tx[i] = x[i] * 1e-300, ty[i] = y[i] * 1e-300, tz[i] = z[i] * 1e-300;
  mex::smoothInverseDistance(faces, {tx.data(), ty.data(), tz.data(), 5}, s, ox.data(), oy.data(), oz.data());
  EXPECT_NEAR(ox[0] / 1e-300, 1.5, 1e-14);
  EXPECT_NEAR(oy[0] / 1e-300, (0 + 2 * 1 + 3) / 4.0, 1e-14);
}

TEST(InverseDistanceSmoothing, ResultsBeyondTheDoubleRangeAreRefused) {
  const std::vector<double> x = {0, 1e308, 0}, y = {0, 0, 1e308}, z = {0, 0, 0};
  const double f1[] = {1}, f2[] = {2}, f3[] = {3};
  mex::InverseDistanceSettings s;
  s.steps = 1;
  s.lambda = -5;
  std::vector<double> ox(3), oy(3), oz(3);
  EXPECT_EQ(refusalOf([&] {
              mex::smoothInverseDistance(mex::readFaces(f1, f2, f3, 1, 3), {x.data(), y.data(), z.data(), 3}, s,
                                         ox.data(), oy.data(), oz.data());
            }),
            "The smoothed vertex positions are not representable as finite doubles.");
}
