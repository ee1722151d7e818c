/*
 * Works in place on the caller's arrays: the matrix is copied into vectors and scaled if its
 * largest entry calls for it, then tred2 leaves the tridiagonal form's diagonal in values, its
 * off-diagonal in e and the accumulated reflections in vectors. tql2 must run next on those three
 * arrays, and turns them into eigenvalues and eigenvectors. The scaling is undone on the values,
 * and a selection sort moves values and columns together.
 */
#include "SymmetricEigen3.h"

#include "DoubleRange.h"

#include <algorithm>
#include <cmath>

namespace kelvane::mex {

namespace {

constexpr int kN = 3;
// Per eigenvalue: QL converges in two or three iterations; 30 is EISPACK's cap.
constexpr int kMaxIterations = 30;

inline double hypotenuse(double a, double b) { return std::sqrt(a * a + b * b); }

// Householder reduction to tridiagonal form; V holds the matrix on entry and
// the accumulated transformation on exit.
void tred2(double V[kN][kN], double d[kN], double e[kN]) {
  for (int j = 0; j < kN; j++) d[j] = V[kN - 1][j];
  for (int i = kN - 1; i > 0; i--) {
    double scale = 0.0;
    double h = 0.0;
    for (int k = 0; k < i; k++) scale += std::fabs(d[k]);
    // The row is already zero left of the diagonal, so no reflection is needed and dividing by
    // scale would be 0/0. h stays 0, which tells the accumulation below to skip this step.
    if (scale == 0.0) {
      e[i] = d[i - 1];
      for (int j = 0; j < i; j++) {
        d[j] = V[i - 1][j];
        V[i][j] = 0.0;
        V[j][i] = 0.0;
      }
    } else {
      for (int k = 0; k < i; k++) {
        d[k] /= scale;
        h += d[k] * d[k];
      }
      double f = d[i - 1];
      double g = std::sqrt(h);
      // g takes the sign opposite to f so that f - g adds magnitudes and cannot cancel. For the
      // row (3, 4), scale is 7, f = 4/7 and g = -5/7, so e[i] becomes -5 and the last component of
      // the reflection vector 9/7.
      if (f > 0) g = -g;
      e[i] = scale * g;
      h = h - f * g;
      d[i - 1] = f - g;
      for (int j = 0; j < i; j++) e[j] = 0.0;
      for (int j = 0; j < i; j++) {
        f = d[j];
        // The reflection vector is kept in column i above the diagonal, which the reduction does
        // not read, until the accumulation needs it.
        V[j][i] = f;
        g = e[j] + V[j][j] * f;
        for (int k = j + 1; k <= i - 1; k++) {
          g += V[k][j] * d[k];
          e[k] += V[k][j] * f;
        }
        e[j] = g;
      }
      f = 0.0;
      for (int j = 0; j < i; j++) {
        e[j] /= h;
        f += e[j] * d[j];
      }
      // From here the two-sided reflection is applied as a symmetric rank-two update, to the lower
      // triangle only.
      const double hh = f / (h + h);
      for (int j = 0; j < i; j++) e[j] -= hh * d[j];
      for (int j = 0; j < i; j++) {
        f = d[j];
        g = e[j];
        for (int k = j; k <= i - 1; k++) V[k][j] -= (f * e[k] + g * d[k]);
        d[j] = V[i - 1][j];
        V[i][j] = 0.0;
      }
    }
    // Parks h, half the squared length of the reflection vector, for the accumulation loop; the
    // diagonal is still in V.
    d[i] = h;
  }
  for (int i = 0; i < kN - 1; i++) {
    // The diagonal entry moves to the last row before the 1 overwrites it; the loop after this one
    // collects all three into d.
    V[kN - 1][i] = V[i][i];
    V[i][i] = 1.0;
    const double h = d[i + 1];
    if (h != 0.0) {
      for (int k = 0; k <= i; k++) d[k] = V[k][i + 1] / h;
      for (int j = 0; j <= i; j++) {
        double g = 0.0;
        for (int k = 0; k <= i; k++) g += V[k][i + 1] * V[k][j];
        for (int k = 0; k <= i; k++) V[k][j] -= g * d[k];
      }
    }
    for (int k = 0; k <= i; k++) V[k][i + 1] = 0.0;
  }
  for (int j = 0; j < kN; j++) {
    d[j] = V[kN - 1][j];
    V[kN - 1][j] = 0.0;
  }
  V[kN - 1][kN - 1] = 1.0;
  e[0] = 0.0;
}

// Implicit QL iteration on the tridiagonal (d, e), accumulating into V.
bool tql2(double V[kN][kN], double d[kN], double e[kN]) {
  // Shifts the off-diagonal down so that e[i] couples d[i] and d[i + 1].
  for (int i = 1; i < kN; i++) e[i - 1] = e[i];
  e[kN - 1] = 0.0;
  bool converged = true;
  double f = 0.0;
  double tst1 = 0.0;
  const double eps = std::ldexp(1.0, -52);
  for (int l = 0; l < kN; l++) {
    tst1 = std::max(tst1, std::fabs(d[l]) + std::fabs(e[l]));
    int m = l;
    // e[kN - 1] is 0, so this stops there unless tst1 is NaN; never beyond.
    while (m < kN - 1 && !(std::fabs(e[m]) <= eps * tst1)) m++;
    // With m == l the coupling is already negligible and d[l] needs only the shifts added back.
    if (m > l) {
      int iter = 0;
      do {
        if (++iter > kMaxIterations) {
          converged = false;
          break;
        }
        double g = d[l];
        // The shift comes from the leading 2x2 block; r takes the sign of p so that p + r cannot
        // cancel. For diagonal (2, 2) and coupling 1, p = 0, r = 1 and the shift h is 1. One sweep
        // then leaves 0 and 2, and adding f = 1 back gives the eigenvalues 1 and 3.
        double p = (d[l + 1] - g) / (2.0 * e[l]);
        double r = hypotenuse(p, 1.0);
        if (p < 0) r = -r;
        d[l] = e[l] / (p + r);
        d[l + 1] = e[l] * (p + r);
        const double dl1 = d[l + 1];
        double h = g - d[l];
        for (int i = l + 2; i < kN; i++) d[i] -= h;
        // f sums every shift so far. Entries from l on are stored less f, so each gets it back
        // only once its own iteration ends.
        f = f + h;
        p = d[m];
        double c = 1.0;
        double c2 = c;
        double c3 = c;
        const double el1 = e[l + 1];
        double s = 0.0;
        double s2 = 0.0;
        // Rotates from the bottom of the block up to l, applying each rotation to columns i and i
        // + 1 of V as well, so that V keeps matching the tridiagonal form.
        for (int i = m - 1; i >= l; i--) {
          c3 = c2;
          c2 = c;
          s2 = s;
          g = c * e[i];
          h = c * p;
          r = hypotenuse(p, e[i]);
          e[i + 1] = s * r;
          s = e[i] / r;
          c = p / r;
          p = c * d[i] - s * g;
          d[i + 1] = h + s * (c * g + s * d[i]);
          for (int k = 0; k < kN; k++) {
            h = V[k][i + 1];
            V[k][i + 1] = s * V[k][i] + c * h;
            V[k][i] = c * V[k][i] - s * h;
          }
        }
        p = -s * s2 * c3 * el1 * e[l] / dl1;
        e[l] = s * p;
        d[l] = c * p;
      } while (std::fabs(e[l]) > eps * tst1);
    }
    d[l] = d[l] + f;
    e[l] = 0.0;
  }
  return converged;
}

void swapColumns(double V[kN][kN], double d[kN], int i, int k) {
  std::swap(d[i], d[k]);
  for (int j = 0; j < kN; j++) std::swap(V[j][i], V[j][k]);
}

}  // namespace

bool decomposeSymmetric3(const double a[3][3], EigenOrder order, double values[3], double vectors[3][3]) {
  double e[kN];
  // As LAPACK's solvers do, a matrix whose largest entry is far from 1 is
  // decomposed scaled by a power of two: the squares in the hypotenuses
  // would overflow or turn subnormal. The eigenvectors do not change.
  // (An infinite entry leaves the matrix unscaled: its values are not finite anyway.)
  double largest = 0;
  // A NaN entry fails the comparison and is passed over, so it does not set the scale.
  for (int i = 0; i < kN; i++)
    for (int j = 0; j < kN; j++)
      if (std::fabs(a[i][j]) > largest) largest = std::fabs(a[i][j]);
  const PowerOfTwoScale scale = PowerOfTwoScale::forLargest(largest, kSquaresWindow);
  for (int i = 0; i < kN; i++)
    for (int j = 0; j < kN; j++) vectors[i][j] = a[i][j];
  if (!scale.isIdentity())
    for (int i = 0; i < kN; i++) scale.applyTo(vectors[i], kN);
  tred2(vectors, values, e);
  const bool converged = tql2(vectors, values, e);
  scale.undoOn(values, kN);
  for (int i = 0; i < kN - 1; i++) {
    int k = i;
    double p = values[i];
    for (int j = i + 1; j < kN; j++) {
      // A NaN value fails both comparisons, so it stays in its position while the others are
      // sorted around it.
      const bool wins = order == EigenOrder::Ascending ? values[j] < p : values[j] > p;
      if (wins) {
        k = j;
        p = values[j];
      }
    }
    if (k != i) swapColumns(vectors, values, i, k);
  }
  return converged;
}

}  // namespace kelvane::mex
