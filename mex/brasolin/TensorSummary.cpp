/*
 * Reduces a symmetric 3x3 tensor to a few scalars and a direction. Both public functions go
 * through eigen, which overwrites its matrix with eigenvectors, one per column, and returns the
 * eigenvalues in ascending order; index 2 is therefore the largest.
 */
#include "TensorSummary.h"

#include "LapackRoutines.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvane::mex {

namespace {

// dsyev on the upper triangle with a work array of 102, as the module always has.
bool eigen(double a[9], double w[3]) {
  for (int k = 0; k < 9; ++k)
    if (!std::isfinite(a[k])) return false;
  double work[102];
  return lapack::dsyev('V', 'U', 3, a, 3, w, work, 102) == 0;
}

}  // namespace

bool summariseTensor(const double d[6], TensorSummary& summary) {
  // Column-major with only the upper triangle filled: d[3] is row 0, column 1. The zeros below the
  // diagonal are not read.
  double a[9] = {d[0], 0, 0, d[3], d[1], 0, d[4], d[5], d[2]};
  double l[3];
  if (!eigen(a, l)) return false;
  summary.md = (l[0] + l[1] + l[2]) / 3;
  if (summary.md <= 0) {
    summary.fa = 0;
  } else {
    double spread = 0, norm = 0;
    for (double x : l) {
      spread += (x - summary.md) * (x - summary.md);
      norm += x * x;
    }
    // Eigenvalues 1, 2, 3 give md = 2, spread = 2 and norm = 14, hence sqrt(1 / 7), about 0.38.
    summary.fa = std::min(1.0, std::max(0.0, std::sqrt(spread) / std::sqrt(norm) * 1.0));
  }
  for (int i = 0; i < 3; ++i) summary.direction[i] = a[6 + i];
  return true;
}

double largestEigenvalue(const double m[9]) {
  double a[9];
  std::copy(m, m + 9, a);
  double l[3];
  if (!eigen(a, l)) return std::numeric_limits<double>::quiet_NaN();
  return l[2];
}

}  // namespace kelvane::mex
