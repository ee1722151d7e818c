/*
 * Checks DTIMath's vector, angle, geometry, matrix and block-allocation helpers against values
 * worked out by hand or by a second computation inside the test. Exact equality is asked for
 * special cases and exactly representable results, a tolerance where rounding enters. The tests
 * share no state and can run in any order, but within a test the output variables are reused, so
 * each conversion must fill them before they are checked.
 */
#include "DTIMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

TEST(DTIMathVector, CrossAngleAndAxis) {
  const Vector3<float> x(1, 0, 0), y(0, 1, 0), v(0.3f, -0.4f, 0.5f);
  EXPECT_EQ(DTIMath::cross(x, y), Vector3<float>(0, 0, 1));
  EXPECT_EQ(DTIMath::angle(v, -v), 0.0);
  EXPECT_NEAR(DTIMath::angle(x, Vector3<float>(1, 1, 0)), M_PI / 4, 1e-7);
  EXPECT_NEAR(DTIMath::angle(x, Vector3<float>(-1, 1, 0)), M_PI / 4, 1e-7);  // axes, not directions
  // Only y is negative in v, so this pins its sign being dropped while x and z stay.
  EXPECT_EQ(DTIMath::tangent2axis(v), Vector3<float>(0.3f, 0.4f, 0.5f));
}

TEST(DTIMathVector, CosineWithItsEnds) {
  // The true cosine is about 1 - 5e-13, which a double can tell from 1, so exact equality shows
  // the snap to the end value.
  EXPECT_EQ(DTIMath::COS(1e-6), 1.0);
  // 3.2 is past pi, where std::cos gives about -0.998; the result is held at -1 instead.
  EXPECT_EQ(DTIMath::COS(3.2), -1.0);
  EXPECT_EQ(DTIMath::COS(1.0), std::cos(1.0));
}

TEST(DTIMathVector, RotationAboutAnAxisIsRightHanded) {
  // A left-handed turn would give y = -1.
  const Vector3<float> r = DTIMath::rotateVectorAboutAxis(Vector3<float>(1, 0, 0), Vector3<float>(0, 0, 1), M_PI / 2);
  EXPECT_NEAR(r.x, 0, 1e-7);
  EXPECT_NEAR(r.y, 1, 1e-7);
  EXPECT_NEAR(r.z, 0, 1e-7);
}

TEST(DTIMathVector, SphericalConversionsInBothConventions) {
  // All four are unit vectors with different signs of x, y and z, so a lost quadrant shows up in
  // the round trip.
  for (const auto& v : {Vector3<float>(0.48f, 0.6f, 0.64f), Vector3<float>(-0.48f, 0.6f, -0.64f),
                        Vector3<float>(0.48f, -0.6f, 0.64f), Vector3<float>(-0.6f, -0.8f, 0)}) {
    double th, ph, r;
    DTIMath::convertEucToSphCamino(v, th, ph, r);
    Vector3<float> back;
    DTIMath::convertSphToEucCamino(back, th, ph, r);
    EXPECT_NEAR(back.x, v.x, 1e-6);
    EXPECT_NEAR(back.y, v.y, 1e-6);
    EXPECT_NEAR(back.z, v.z, 1e-6);
    EXPECT_GE(ph, 0.0);
    EXPECT_LT(ph, 2 * M_PI);
  }
  // The plain form keeps the azimuth in [0, pi]: vectors with y >= 0 come back.
  const Vector3<float> v(0.48f, 0.6f, 0.64f);
  double th, ph, r;
  DTIMath::convertEucToSph(v, th, ph, r);
  Vector3<float> back;
  DTIMath::convertSphToEuc(back, th, ph, r);
  EXPECT_NEAR(back.x, v.x, 1e-6);
  EXPECT_NEAR(back.y, v.y, 1e-6);
  EXPECT_NEAR(back.z, v.z, 1e-6);
  // Here th is measured from the xy plane: pi/2 at the z axis, 0 on the y axis.
  DTIMath::convertEucToSph(Vector3<float>(0, 0, 1), th, ph, r);  // pole
  EXPECT_EQ(th, M_PI / 2);
  EXPECT_EQ(ph, 0.0);
  DTIMath::convertEucToSph(Vector3<float>(0, 1, 0), th, ph, r);
  EXPECT_EQ(th, 0.0);
  EXPECT_EQ(ph, M_PI / 2);
  struct Axis {
    Vector3<float> v;
    double phi;
  };
  // The -y axis must give 3 pi / 2, not -pi / 2, and the pole, where the azimuth is undefined,
  // must give 0.
  for (const Axis& a : {Axis{{1, 0, 0}, 0.0}, Axis{{-1, 0, 0}, M_PI}, Axis{{0, 1, 0}, M_PI / 2},
                        Axis{{0, -1, 0}, 4.71238898038469}, Axis{{0, 0, 1}, 0.0}}) {
    DTIMath::convertEucToSphCamino(a.v, th, ph, r);
    EXPECT_DOUBLE_EQ(ph, a.phi);
  }
}

TEST(DTIMathVector, LinePlaneAndSegments) {
  const double p0[3] = {0, 0, 0}, p1[3] = {0, 0, 2}, n[3] = {0, 0, 1}, q[3] = {5, 5, 1};
  // The result is a fraction of p0-p1: the plane is z = 1 and the line climbs from 0 to 2, so 1 /
  // 2.
  EXPECT_EQ(DTIMath::computeLinePlaneIntersection(p0, p1, n, q), 0.5);
  const double par[3] = {1, 0, 0};
  // A line at right angles to the normal has no single crossing; 1000 is the value returned for
  // it, not a fraction.
  EXPECT_EQ(DTIMath::computeLinePlaneIntersection(p0, par, n, q), 1000.0);
  const double a[2] = {0, 0}, b[2] = {2, 2}, c[2] = {0, 2}, d[2] = {2, 0}, e[2] = {3, 3}, f[2] = {4, 1};
  EXPECT_TRUE(DTIMath::linesIntersect(a, b, c, d));
  // The infinite lines meet at e = (3, 3), but that is 1.5 times the length of a-b, so the
  // segments do not touch.
  EXPECT_FALSE(DTIMath::linesIntersect(a, b, e, f));
  EXPECT_FALSE(DTIMath::linesIntersect(a, b, a, b));  // parallel (the same line)
}

TEST(DTIMathVector, MajorEigenvectorByAbsoluteValue) {
  TNT::Array2D<float> m(3, 3, 0.0f);
  m[0][0] = 1;
  m[1][1] = -3;
  m[2][2] = 2;
  const Vector3<float> v = DTIMath::getMajorEigenvector(m);
  // The eigenvalues are 1, -3 and 2: by signed value z would win, by magnitude y does. An
  // eigenvector's sign is arbitrary, hence fabs.
  EXPECT_NEAR(std::fabs(v.y), 1.0, 1e-6);
  EXPECT_NEAR(v.x, 0.0, 1e-6);
  EXPECT_NEAR(v.z, 0.0, 1e-6);
  TNT::Array2D<float> t(3, 3, 0.0f);  // a tensor with its major axis along (1, 1, 0)
  t[0][0] = 2; t[1][1] = 2; t[0][1] = t[1][0] = 1.5f; t[2][2] = 0.5f;
  const Vector3<float> u = DTIMath::getMajorEigenvector(t);
  EXPECT_NEAR(std::fabs(u.x), std::sqrt(0.5), 1e-5);
  // The upper block has eigenvalues 3.5 along (1, 1) and 0.5 along (1, -1). The product is +0.5
  // whichever way u points, and would be -0.5 for the wrong axis.
  EXPECT_NEAR(u.x * u.y, 0.5, 1e-5);
}

TEST(DTIMathVector, MajorEigenvectorOfANonFiniteTensorIsNaN) {
  // JAMA never converges on these; the call must return, with no direction.
  for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    TNT::Array2D<double> m(3, 3, 0.0);
    m[0][0] = 2;
    m[1][1] = 1;
    m[2][1] = m[1][2] = bad;
    const Vector3<float> v = DTIMath::getMajorEigenvector(m);
    EXPECT_TRUE(std::isnan(v.x) && std::isnan(v.y) && std::isnan(v.z)) << bad;
    TNT::Array2D<float> f(3, 3, 0.0f);
    f[0][0] = static_cast<float>(bad);
    EXPECT_TRUE(std::isnan(DTIMath::getMajorEigenvector(f).x)) << bad;
  }
}

TEST(DTIMathVector, SmallMatrices) {
  const TNT::Array2D<double> I = DTIMath::eye(3);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(I[r][c], r == c ? 1.0 : 0.0);
  const TNT::Array2D<double> m = DTIMath::make_matrix(1, 2, 3, 4, 5, 6, 7, 8, 9);
  EXPECT_EQ(m[1][2], 6.0);
  TNT::Array2D<double> a(2, 2);
  // The determinant is 4 * 6 - 7 * 2 = 10, so the inverse is {6, -7; -2, 4} / 10.
  a[0][0] = 4; a[0][1] = 7; a[1][0] = 2; a[1][1] = 6;
  const TNT::Array2D<double> inv = DTIMath::inv2(a);
  EXPECT_DOUBLE_EQ(inv[0][0], 0.6);
  EXPECT_DOUBLE_EQ(inv[0][1], -0.7);
  EXPECT_DOUBLE_EQ(inv[1][0], -0.2);
  EXPECT_DOUBLE_EQ(inv[1][1], 0.4);
}

TEST(DTIMathVector, ExpmMatchesItsSeries) {
  TNT::Array2D<double> a(2, 2);
  a[0][0] = -1.0; a[0][1] = 0.5; a[1][0] = 0.5; a[1][1] = -2.0;
  // Taylor series to convergence.
  TNT::Array2D<double> sum = DTIMath::eye(2), term = DTIMath::eye(2);
  for (int n = 1; n < 40; ++n) {
    // A new array each round: TNT arrays share their data on assignment, so clearing a reused one
    // would also clear term.
    TNT::Array2D<double> next(2, 2, 0.0);
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 2; ++k) next[i][j] += term[i][k] * a[k][j] / n;
    term = next;
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) sum[i][j] += term[i][j];
  }
  const TNT::Array2D<double> e = DTIMath::expm(a);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) EXPECT_NEAR(e[i][j], sum[i][j], 1e-12);
}

TEST(DTIMathVector, ExpmOfAnotherShapeIsReportedToTheCaller) {
  try {
    DTIMath::expm(DTIMath::eye(3));
    FAIL() << "a 3x3 matrix was taken";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Expm can only handle 2x2 square matrices!");
  }
  // The caller goes on: the next call works.
  EXPECT_NEAR(DTIMath::expm(DTIMath::eye(2))[0][0], std::exp(1.0), 1e-12);
}

TEST(DTIMathVector, BlockMatricesIndexTheirOneBlock) {
  float** m = DTIMath::f2matrix(2, 3);
  ASSERT_NE(m, nullptr);
  m[2][3] = 5;
  // The arguments are the highest indices, not counts: (2, 3) gives 3 rows of 4, and this is
  // element 11, the last of 12.
  EXPECT_EQ(m[0][2 * 4 + 3], 5.0f);  // rows of 4 in one block
  DTIMath::free_f2matrix(m);
  float**** q = DTIMath::f4matrix(1, 2, 3, 4);
  ASSERT_NE(q, nullptr);
  q[1][2][3][4] = 9;
  // The sizes are 2 x 3 x 4 x 5, so this is element 119, the last of 120.
  EXPECT_EQ(q[0][0][0][((1 * 3 + 2) * 4 + 3) * 5 + 4], 9.0f);
  DTIMath::free_f4matrix(q);
  EXPECT_EQ(DTIMath::f2matrix(-1, 2), nullptr);
}

}  // namespace
