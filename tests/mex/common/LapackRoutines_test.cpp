// The declarations of LapackRoutines.h against the library the modules link:
// each routine once on a case with a known answer.
#include "LapackRoutines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace lapack = kelvane::lapack;

TEST(LapackRoutines, SymmetricEigenvaluesAscending) {
  double a[9] = {2, 1, 0, 1, 2, 0, 0, 0, 5};  // column-major, upper triangle read
  double w[3];
  double work[102];
  ASSERT_EQ(lapack::dsyev('V', 'U', 3, a, 3, w, work, 102), 0);
  EXPECT_NEAR(w[0], 1, 1e-14);
  EXPECT_NEAR(w[1], 3, 1e-14);
  EXPECT_NEAR(w[2], 5, 1e-14);
  EXPECT_NEAR(std::fabs(a[6 + 2]), 1, 1e-14);  // the eigenvector of 5 is z
}

TEST(LapackRoutines, LeastSquaresPseudoInverse) {
  // A (4 x 2) Z = I (4 x 4): Z's first 2 rows are pinv(A).
  const double a0[8] = {1, 1, 1, 1, 0, 1, 2, 3};
  double a[8];
  std::copy(a0, a0 + 8, a);
  double b[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double s[2];
  lapack::Int rank = 0;
  std::vector<double> work(30 * 4 * 2);
  ASSERT_EQ(lapack::dgelss(4, 2, 4, a, 4, b, 4, s, 1e-6, &rank, work.data(), static_cast<lapack::Int>(work.size())),
            0);
  EXPECT_EQ(rank, 2);
  // pinv(A) * A = I (2 x 2); pinv(A)(r, c) = b[r + 4 c].
  for (int r = 0; r < 2; r++)
    for (int c = 0; c < 2; c++) {
      double v = 0;
      for (int k = 0; k < 4; k++) v += b[r + 4 * k] * a0[k + 4 * c];
      EXPECT_NEAR(v, r == c ? 1 : 0, 1e-13);
    }
  EXPECT_NEAR(b[0], 0.7, 1e-13);  // pinv(A)(1,1) of this line fit
}

TEST(LapackRoutines, LuInverseSolveAndCondition) {
  const double a0[4] = {4, 2, 7, 6};  // [4 7; 2 6], det 10
  double a[4] = {4, 2, 7, 6};
  lapack::Int ipiv[2];
  double work[8];
  lapack::Int iwork[2];
  const double anorm = lapack::dlange('1', 2, 2, a, 2, work);
  EXPECT_EQ(anorm, 13);
  ASSERT_EQ(lapack::dgetrf(2, 2, a, 2, ipiv), 0);
  double rcond = 0;
  ASSERT_EQ(lapack::dgecon('1', 2, a, 2, anorm, &rcond, work, iwork), 0);
  EXPECT_NEAR(rcond, 1.0 / (13 * 1.1), 1e-12);  // inverse's 1-norm: (7 + 4) / 10
  double b[2] = {1, 2};
  ASSERT_EQ(lapack::dgetrs('N', 2, 1, a, 2, ipiv, b, 2), 0);
  EXPECT_NEAR(a0[0] * b[0] + a0[2] * b[1], 1, 1e-14);
  EXPECT_NEAR(a0[1] * b[0] + a0[3] * b[1], 2, 1e-14);
  ASSERT_EQ(lapack::dgetri(2, a, 2, ipiv, work, 8), 0);
  EXPECT_NEAR(a[0], 0.6, 1e-14);
  EXPECT_NEAR(a[2], -0.7, 1e-14);
  double singular[4] = {1, 2, 2, 4};
  EXPECT_GT(lapack::dgetrf(2, 2, singular, 2, ipiv), 0);
}

TEST(LapackRoutines, GeneralEigenvaluesGiveConjugatePairs) {
  double a[4] = {0, 1, -1, 0};  // rotation by 90 degrees: +-i
  double wr[2], wi[2], vr[4], work[16];
  ASSERT_EQ(lapack::dgeev('N', 'V', 2, a, 2, wr, wi, nullptr, 1, vr, 2, work, 16), 0);
  EXPECT_NEAR(wr[0], 0, 1e-15);
  EXPECT_NEAR(std::fabs(wi[0]), 1, 1e-15);
  EXPECT_EQ(wi[1], -wi[0]);
}

TEST(LapackRoutines, MatrixProducts) {
  const double a[6] = {1, 2, 3, 4, 5, 6};  // 2 x 3
  const double b[3] = {1, 0, -1};           // 3 x 1
  double c[2] = {10, 10};
  lapack::dgemm('N', 'N', 2, 1, 3, 1.0, a, 2, b, 3, 0.5, c, 2);
  EXPECT_EQ(c[0], 1 - 5 + 5);
  EXPECT_EQ(c[1], 2 - 6 + 5);
  const lapack::Complex za[1] = {{1, 2}}, zb[1] = {{3, -1}};
  lapack::Complex zc[1] = {{0, 0}};
  lapack::zgemm('N', 'N', 1, 1, 1, {1, 0}, za, 1, zb, 1, {0, 0}, zc, 1);
  EXPECT_EQ(zc[0], lapack::Complex(5, 5));
}
