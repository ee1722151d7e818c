/*
 * Tabulates the cosine and sine terms once per axis, then visits the frequencies in memory order,
 * builds the symmetric 3 x 3 operator from table entries and inverts it in closed form by
 * cofactors. The six results of one frequency lie X * Y * Z elements apart.
 */
#include "ElasticOperatorInverse.h"

#include <cmath>
#include <vector>

namespace kelvane::mex {

namespace {

// 2 cos(2 pi k / n) and sin(2 pi k / n) for k < n.
void frequencyTables(std::size_t n, std::vector<double>& twoCos, std::vector<double>& sine) {
  twoCos.resize(n);
  sine.resize(n);
  const double pi = std::acos(-1.0);
  for (std::size_t k = 0; k < n; ++k) {
    const double t = 2.0 * pi * static_cast<double>(k) / static_cast<double>(n);
    twoCos[k] = 2.0 * std::cos(t);
    sine[k] = std::sin(t);
  }
}

}  // namespace

void elasticOperatorInverse(double a, double b, std::size_t X, std::size_t Y, std::size_t Z, double* out) {
  std::vector<double> cx, sx, cy, sy, cz, sz;
  frequencyTables(X, cx, sx);
  frequencyTables(Y, cy, sy);
  frequencyTables(Z, cz, sz);
  const std::size_t n = X * Y * Z;
  // At the zero frequency the diagonal entries cancel: with a = b = 1 this is -10, own is 3 and
  // each table cosine is 2, so p = -10 + 6 + 4 = 0.
  const double diagonal = -2.0 * (a + 4.0 * b);
  const double own = a + 2.0 * b;
  const double cross = -(a + b);
  double* o = out;
  for (std::size_t i = 0; i < Z; ++i) {
    for (std::size_t j = 0; j < Y; ++j) {
      for (std::size_t k = 0; k < X; ++k, ++o) {
        // The symmetric operator [p q r; q s t; r t u]: Lyy at (2,2), Lzz at (3,3).
        const double p = diagonal + own * cx[k] + b * (cy[j] + cz[i]);
        const double s = diagonal + own * cy[j] + b * (cx[k] + cz[i]);
        const double u = diagonal + own * cz[i] + b * (cx[k] + cy[j]);
        const double q = cross * sx[k] * sy[j];
        const double r = cross * sx[k] * sz[i];
        const double t = cross * sy[j] * sz[i];
        // These first-row cofactors serve twice, in the determinant and as the inverse's first
        // row.
        const double c11 = s * u - t * t;
        const double c12 = r * t - q * u;
        const double c13 = q * t - s * r;
        const double det = p * c11 + q * c12 + r * c13;
        // The threshold is absolute, so it does not scale with a and b. A NaN determinant fails
        // the comparison and goes on to the divisions.
        if (std::fabs(det) < 1e-15) {
          for (std::size_t e = 0; e < 6; ++e) o[n * e] = 0.0;
          // The loop header still advances o, so the output stays in step.
          continue;
        }
        o[0] = c11 / det;
        o[n] = c12 / det;
        o[2 * n] = c13 / det;
        o[3 * n] = (p * u - r * r) / det;
        o[4 * n] = (q * r - p * t) / det;
        o[5 * n] = (p * s - q * q) / det;
      }
    }
  }
}

}  // namespace kelvane::mex
