#include "ColumnProjection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "DoubleRange.h"
#include "LapackRoutines.h"
#include "MexError.h"

namespace kelvane::mex {

void projectColumns(const double* x, std::size_t m, std::size_t n, const double* f, std::size_t nf, double* yRe,
                    double* yIm) {
  if (m == 0 || n == 0 || nf == 0) return;
  const std::size_t intMax = static_cast<std::size_t>(std::numeric_limits<lapack::Int>::max());
  if (m > intMax || n > intMax || 2 * nf > intMax)
    throw Error("Array dimensions beyond the range of the BLAS integers.");
  // Mean-removed columns and their norms.
  std::vector<double> centred(m * n), norms(n);
  // Y does not depend on a column's scale (its sums are divided by its norm):
  // a column far from 1, whose sum or squares would overflow or vanish, is
  // taken scaled by a power of two.
  for (std::size_t j = 0; j < n; ++j) {
    const double* col = x + j * m;
    double* out = &centred[j * m];
    double sum = 0, largest = 0;
    for (std::size_t k = 0; k < m; ++k) {
      sum += col[k];
      const double a = std::fabs(col[k]);
      if (a > largest && a <= std::numeric_limits<double>::max()) largest = a;
    }
    const PowerOfTwoScale scale = PowerOfTwoScale::forLargest(largest, kSquaresWindow);
    if (!scale.isIdentity()) {
      std::copy(col, col + m, out);
      scale.applyTo(out, m);
      sum = 0;
      for (std::size_t k = 0; k < m; ++k) sum += out[k];
      col = out;
    }
    const double mu = sum / static_cast<double>(m);
    double squares = 0;
    for (std::size_t k = 0; k < m; ++k) {
      out[k] = col[k] - mu;
      squares += out[k] * out[k];
    }
    norms[j] = std::sqrt(squares);
  }
  // cos(f_i k) in the first nf columns, sin(f_i k) in the next nf.
  std::vector<double> waves(m * 2 * nf);
  for (std::size_t i = 0; i < nf; ++i)
    for (std::size_t k = 0; k < m; ++k) {
      const double angle = f[i] * static_cast<double>(k);
      waves[k + i * m] = std::cos(angle);
      waves[k + (nf + i) * m] = std::sin(angle);
    }
  std::vector<double> sums(n * 2 * nf);
  const lapack::Int im = static_cast<lapack::Int>(m), in = static_cast<lapack::Int>(n);
  lapack::dgemm('T', 'N', in, static_cast<lapack::Int>(2 * nf), im, 1.0, centred.data(), im, waves.data(), im, 0.0,
                sums.data(), in);
  for (std::size_t i = 0; i < nf; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      const double scale = static_cast<double>(m) * norms[j];
      yRe[j + i * n] = sums[j + i * n] / scale;
      yIm[j + i * n] = sums[j + (nf + i) * n] / scale;
    }
}

}  // namespace kelvane::mex
