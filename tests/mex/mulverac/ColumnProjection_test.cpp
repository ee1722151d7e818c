// The projection against its formula summed directly, and a constant column.
#include "ColumnProjection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

// Column means are removed before the projection, and s is the root of the summed squares, not
// divided by m. The expected values then divide by m * s, so the m in that divisor is not part of
// s.
TEST(ColumnProjection, MatchesTheFormula) {
  std::mt19937 rng(3);
  std::normal_distribution<double> g;
  const std::size_t m = 37, n = 5;
  std::vector<double> x(m * n);
  for (double& v : x) v = g(rng) * 10 + 3;
  // At frequency 0 the cosine is 1 and the sine 0, so both expected values are 0 up to rounding.
  const std::vector<double> f = {0, 0.3, 1.7, 3.1};
  std::vector<double> re(n * f.size()), im(n * f.size());
  kelvane::mex::projectColumns(x.data(), m, n, f.data(), f.size(), re.data(), im.data());
  for (std::size_t j = 0; j < n; ++j) {
    double mu = 0, s = 0;
    for (std::size_t k = 0; k < m; ++k) mu += x[k + j * m];
    mu /= m;
    for (std::size_t k = 0; k < m; ++k) s += (x[k + j * m] - mu) * (x[k + j * m] - mu);
    s = std::sqrt(s);
    for (std::size_t i = 0; i < f.size(); ++i) {
      double c = 0, d = 0;
      for (std::size_t k = 0; k < m; ++k) {
        c += (x[k + j * m] - mu) * std::cos(f[i] * k);
        d += (x[k + j * m] - mu) * std::sin(f[i] * k);
      }
      // The input column varies fastest in the outputs: column 2 at frequency 1 is element 2 + 1 *
      // 5 = 7.
      EXPECT_NEAR(re[j + i * n], c / (m * s), 1e-14);
      EXPECT_NEAR(im[j + i * n], d / (m * s), 1e-14);
    }
  }
}

TEST(ColumnProjection, ConstantColumnIsNaN) {
  const std::vector<double> x = {2, 2, 2, 2, 1, 2, 3, 5};
  const double f = 0.5;
  double re[2], im[2];
  kelvane::mex::projectColumns(x.data(), 4, 2, &f, 1, re, im);
  // Deviations and s are both 0 here, and 0 / (4 * 0) is NaN.
  EXPECT_TRUE(std::isnan(re[0]) && std::isnan(im[0]));
  EXPECT_TRUE(std::isfinite(re[1]) && std::isfinite(im[1]));
}
