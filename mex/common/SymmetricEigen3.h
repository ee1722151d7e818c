// Eigen-decomposition of a symmetric 3x3 matrix on the stack: JAMA's
// Householder tridiagonalisation (tred2) and implicit QL iteration (tql2)
// written out for order 3, machine epsilon 2^-52, sqrt(a*a + b*b) as the
// hypotenuse and an iteration cap, so that NaN or infinite input ends. A
// matrix whose largest entry lies outside kSquaresWindow (DoubleRange.h) is
// decomposed scaled by a power of two; eigenvalues beyond the double range
// come out infinite.
#pragma once

namespace kelvane::mex {

enum class EigenOrder {
  // tql2's selection sort: ascending; of equal values the earlier stays first.
  Ascending,
  // Descending selection sort: for positions 0 and 1 the largest remaining
  // value moves up, a later value having to be strictly larger to win.
  Descending,
};

// The lower triangle of a (a[row][col]) is read. values[j] is the eigenvalue
// of the unit eigenvector in column j of vectors (vectors[row][j]). False when
// the iteration did not converge within the cap (non-finite input); the
// outputs then hold whatever the iteration reached.
bool decomposeSymmetric3(const double a[3][3], EigenOrder order, double values[3], double vectors[3][3]);

// The symmetric matrix of the six tensor components Dxx, Dyy, Dzz, Dxy, Dxz, Dyz.
inline void tensorMatrix(const double d[6], double m[3][3]) {
  m[0][0] = d[0];
  m[1][1] = d[1];
  m[2][2] = d[2];
  m[0][1] = m[1][0] = d[3];
  m[0][2] = m[2][0] = d[4];
  m[1][2] = m[2][1] = d[5];
}

}  // namespace kelvane::mex
