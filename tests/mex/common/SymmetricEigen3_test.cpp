/*
 * Checks decomposeSymmetric3 in two independent ways: against JAMA's solver, entry by entry, and
 * against the defining equation A v = l v with unit vectors. ours and jama bring both results into
 * the same Decomposition layout, which expectSameAsJama and expectDecomposes then read. The inputs
 * are random matrices from fixed seeds, repeated and tied eigenvalues, non-finite entries and
 * extreme scales. JAMA's results come in ascending order, so the comparison with it uses that
 * order; the descending order is checked on its own and against the ascending one.
 */
#include "SymmetricEigen3.h"

#include <jama_eig.h>
#include <tnt_array1d.h>
#include <tnt_array2d.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>

using kelvane::mex::decomposeSymmetric3;
using kelvane::mex::EigenOrder;

namespace {

// vectors[i][j] is component i of the vector that belongs to values[j], so eigenvectors are
// columns, not rows.
struct Decomposition {
  double values[3];
  double vectors[3][3];
  bool converged;
};

// The result starts zeroed, so its fields are defined whatever the solver writes before it gives
// up.
Decomposition ours(const double a[3][3], EigenOrder order) {
  Decomposition d{};
  d.converged = decomposeSymmetric3(a, order, d.values, d.vectors);
  return d;
}

// Runs the reference solver. JAMA tests its input for exact symmetry and takes its symmetric path,
// with sorted real eigenvalues, only then; a last-bit difference between the two halves would send
// it down the general path. It reports no convergence status, so converged is simply set to true.
Decomposition jama(const double a[3][3]) {
  TNT::Array2D<double> m(3, 3);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) m[i][j] = a[i][j];
  JAMA::Eigenvalue<double> eig(m);
  TNT::Array1D<double> values;
  TNT::Array2D<double> vectors;
  eig.getRealEigenvalues(values);
  eig.getV(vectors);
  Decomposition d{};
  for (int i = 0; i < 3; i++) {
    d.values[i] = values[i];
    for (int j = 0; j < 3; j++) d.vectors[i][j] = vectors[i][j];
  }
  d.converged = true;
  return d;
}

void randomSymmetric(std::mt19937& rng, double a[3][3]) {
  std::uniform_real_distribution<double> u(-1, 1);
  const double scale = std::pow(10.0, std::uniform_int_distribution<int>(-6, 6)(rng));
  // One value is written to both mirrored places, so the matrix is symmetric to the bit, at a
  // scale between 1e-6 and 1e6.
  for (int i = 0; i < 3; i++)
    for (int j = 0; j <= i; j++) a[i][j] = a[j][i] = scale * u(rng);
}

// R diag(l) R' for a rotation R about a skew axis: repeated values, no zero entries.
void rotatedDiagonal(double l0, double l1, double l2, double a[3][3]) {
  const double c = std::cos(0.7), s = std::sin(0.7), c2 = std::cos(-1.1), s2 = std::sin(-1.1);
  const double rz[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
  const double rx[3][3] = {{1, 0, 0}, {0, c2, -s2}, {0, s2, c2}};
  double r[3][3] = {};
  // r = rz * rx mixes the axes, so repeated eigenvalues meet the solver in a full matrix instead
  // of on the diagonal.
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      for (int k = 0; k < 3; k++) r[i][j] += rz[i][k] * rx[k][j];
  const double l[3] = {l0, l1, l2};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      a[i][j] = 0;
      for (int k = 0; k < 3; k++) a[i][j] += r[i][k] * l[k] * r[j][k];
    }
  // r[i][k] * l[k] * r[j][k] can round differently once i and j change places, so the lower half
  // is copied over the upper one.
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < i; j++) a[j][i] = a[i][j];  // exactly symmetric, as JAMA requires
}

// Eigenvectors are fixed only up to sign, and up to a rotation among repeated values. Comparing
// entries directly thus asks for the same choices as JAMA, not merely for a valid answer.
void expectSameAsJama(const double a[3][3]) {
  const Decomposition x = ours(a, EigenOrder::Ascending);
  const Decomposition y = jama(a);
  double norm = 0;
  // Value errors are judged against the largest eigenvalue, since a small one next to a large one
  // cannot be more exact. The added 1e-300 keeps the tolerance positive for the zero matrix.
  for (double v : y.values) norm = std::max(norm, std::fabs(v));
  EXPECT_TRUE(x.converged);
  for (int j = 0; j < 3; j++) {
    EXPECT_NEAR(x.values[j], y.values[j], 1e-13 * norm + 1e-300) << "value " << j;
    for (int i = 0; i < 3; i++) EXPECT_NEAR(x.vectors[i][j], y.vectors[i][j], 1e-9) << "vector " << j;
  }
}

// Needs no reference and no particular order: column j of A V must equal values[j] times column j
// of V, and the column must have length 1. It therefore serves both sort orders.
void expectDecomposes(const double a[3][3], const Decomposition& d) {
  double norm = 0;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) norm = std::max(norm, std::fabs(a[i][j]));
  for (int j = 0; j < 3; j++) {
    double length = 0;
    for (int i = 0; i < 3; i++) {
      double av = 0;
      for (int k = 0; k < 3; k++) av += a[i][k] * d.vectors[k][j];
      // The + 1 gives matrices far below 1 an absolute tolerance of about 1e-12.
      EXPECT_NEAR(av, d.values[j] * d.vectors[i][j], 1e-12 * (norm + 1));
      length += d.vectors[i][j] * d.vectors[i][j];
    }
    EXPECT_NEAR(length, 1.0, 1e-14);
  }
}

}  // namespace

TEST(SymmetricEigen3, MatchesJamaOnRandomMatricesOfEveryScale) {
  std::mt19937 rng(12345);
  for (int trial = 0; trial < 2000; trial++) {
    double a[3][3];
    randomSymmetric(rng, a);
    expectSameAsJama(a);
    expectDecomposes(a, ours(a, EigenOrder::Ascending));
  }
}

TEST(SymmetricEigen3, MatchesJamaOnRepeatedAndSpecialValues) {
  const double zero[3][3] = {};
  const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const double ties[3][3] = {{2, 0, 0}, {0, 5, 0}, {0, 0, 2}};
  const double negative[3][3] = {{-3, 0, 0}, {0, 3, 0}, {0, 0, 1}};
  // The eigenvalues are 1 and 1 +- 1.4e-9: nearly equal, yet with off-diagonal entries too large
  // to be dropped as zero.
  const double tridiagonal[3][3] = {{1, 1e-9, 0}, {1e-9, 1, 1e-9}, {0, 1e-9, 1}};
  expectSameAsJama(zero);
  expectSameAsJama(identity);
  expectSameAsJama(ties);
  expectSameAsJama(negative);
  expectSameAsJama(tridiagonal);
  double a[3][3];
  // The repeated pair is placed low, high and around a larger value in the middle; {5, 5, 5} gives
  // 5 times the identity up to rounding.
  for (const auto& l : {std::array<double, 3>{1, 1, 3}, std::array<double, 3>{3, 1, 1},
                        std::array<double, 3>{-2, 4, -2}, std::array<double, 3>{5, 5, 5}}) {
    rotatedDiagonal(l[0], l[1], l[2], a);
    expectSameAsJama(a);
    expectDecomposes(a, ours(a, EigenOrder::Ascending));
    expectDecomposes(a, ours(a, EigenOrder::Descending));
  }
}

TEST(SymmetricEigen3, DescendingOrderMovesVectorsWithValues) {
  const double a[3][3] = {{1, 0, 0}, {0, 3, 0}, {0, 0, 2}};
  const Decomposition d = ours(a, EigenOrder::Descending);
  EXPECT_EQ(d.values[0], 3);
  EXPECT_EQ(d.values[1], 2);
  EXPECT_EQ(d.values[2], 1);
  // The sign of an eigenvector is free, so only the size of its component is compared.
  EXPECT_EQ(std::fabs(d.vectors[1][0]), 1);  // along y
  EXPECT_EQ(std::fabs(d.vectors[2][1]), 1);  // along z
  EXPECT_EQ(std::fabs(d.vectors[0][2]), 1);  // along x
  std::mt19937 rng(7);
  for (int trial = 0; trial < 500; trial++) {
    double m[3][3];
    randomSymmetric(rng, m);
    const Decomposition up = ours(m, EigenOrder::Ascending);
    const Decomposition down = ours(m, EigenOrder::Descending);
    for (int j = 0; j < 3; j++) {
      // Without ties the descending result is the ascending one reversed, bit for bit: column j
      // matches column 2 - j.
      EXPECT_EQ(down.values[j], up.values[2 - j]);
      for (int i = 0; i < 3; i++) EXPECT_EQ(down.vectors[i][j], up.vectors[i][2 - j]);
    }
  }
}

TEST(SymmetricEigen3, TiesKeepTheSolversOrderInBothSorts) {
  // tql2 leaves these diagonal values as they are; equal values never swap.
  const double a[3][3] = {{2, 0, 0}, {0, 5, 0}, {0, 0, 2}};
  const Decomposition up = ours(a, EigenOrder::Ascending);
  EXPECT_EQ(up.values[0], 2);
  EXPECT_EQ(up.values[1], 2);
  EXPECT_EQ(up.values[2], 5);
  EXPECT_EQ(std::fabs(up.vectors[0][0]), 1);  // the first 2 (x) stays first
  EXPECT_EQ(std::fabs(up.vectors[2][1]), 1);
  // With a tie, descending is not ascending reversed. Ascending gives x, z, y, whose reverse would
  // be y, z, x, but the equal 2s keep their order and y, x, z is expected.
  const Decomposition down = ours(a, EigenOrder::Descending);
  EXPECT_EQ(down.values[0], 5);
  EXPECT_EQ(std::fabs(down.vectors[0][1]), 1);  // x before z among the equal 2s
  EXPECT_EQ(std::fabs(down.vectors[2][2]), 1);
}

TEST(SymmetricEigen3, NonFiniteInputEndsWithoutReadingOutside) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double bad : {nan, inf, -inf}) {
    for (int i = 0; i < 3; i++)
      for (int j = 0; j <= i; j++) {
        // The bad value replaces one of the six independent entries and its mirror image, so the
        // matrix stays symmetric in form.
        double a[3][3] = {{1, 0.1, 0.2}, {0.1, 2, 0.3}, {0.2, 0.3, 3}};
        a[i][j] = a[j][i] = bad;
        const Decomposition d = ours(a, EigenOrder::Descending);
        bool anyNonFinite = false;
        for (double v : d.values) anyNonFinite = anyNonFinite || !std::isfinite(v);
        // Either sign of failure is accepted, so a caller that must detect bad input has to look
        // at both the values and converged.
        EXPECT_TRUE(anyNonFinite || !d.converged) << bad << " at " << i << "," << j;
      }
  }
}

TEST(SymmetricEigen3, ScaledMatricesGiveScaledValuesAndTheSameVectors) {
  // Far from 1 the matrix is decomposed scaled by a power of two: values and
  // vectors as at scale 1 (the vectors bit for bit when the scale is one).
  const double base[3][3] = {{4, 0.5, 0.2}, {0.5, 2, 0.1}, {0.2, 0.1, 1}};
  const Decomposition one = ours(base, EigenOrder::Descending);
  // Squares of entries near 1e160 overflow and those near 1e-160 lose almost all their digits, so
  // unscaled arithmetic would fail at these sizes.
  for (double scale : {1e78, 1e-78, 1e160, 1e-160, 1e-300, 0x1p-600, 0x1p700, 1e300}) {
    double a[3][3];
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) a[i][j] = base[i][j] * scale;
    const Decomposition d = ours(a, EigenOrder::Descending);
    EXPECT_TRUE(d.converged) << scale;
    for (int j = 0; j < 3; j++) {
      EXPECT_NEAR(d.values[j] / scale, one.values[j], 1e-12 * one.values[0]) << scale << " value " << j;
      for (int i = 0; i < 3; i++) EXPECT_NEAR(d.vectors[i][j], one.vectors[i][j], 1e-12) << scale;
    }
  }
  // A power of two in the window changes nothing at all.
  double a[3][3];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) a[i][j] = base[i][j] * 0x1p100;
  const Decomposition d = ours(a, EigenOrder::Descending);
  // Multiplying by 2^100 changes only exponents, so the values must match exactly and not within a
  // tolerance.
  for (int j = 0; j < 3; j++) EXPECT_EQ(d.values[j], std::ldexp(one.values[j], 100));
}

TEST(SymmetricEigen3, ValuesBeyondTheDoubleRangeComeOutInfinite) {
  const double big = 1e308;
  const double a[3][3] = {{big, big, big}, {big, big, big}, {big, big, big}};  // eigenvalue 3e308
  const Decomposition d = ours(a, EigenOrder::Descending);
  // The three equal rows give the eigenvalues 3e308, 0 and 0. The first exceeds the largest
  // double, about 1.8e308, although the entries are finite; descending order puts it in values[0].
  EXPECT_TRUE(std::isinf(d.values[0]));
}
