/*
 * Rebuilds a symmetric 3 x 3 operator from cosines and sines at each grid frequency and multiplies
 * it by the inverse that the kernel stored as six separate blocks. The product must be the
 * identity, except at the zero frequency.
 */
#include "ElasticOperatorInverse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace mex = kelvane::mex;

// The operator at every frequency times the returned inverse is the identity.
TEST(ElasticOperatorInverse, InvertsTheOperatorAtEveryFrequency) {
  // Three different sizes, so that swapped axes would show.
  const std::size_t X = 3, Y = 4, Z = 5, n = X * Y * Z;
  const double a = 0.8, b = 1.7, pi = std::acos(-1.0);
  std::vector<double> out(6 * n);
  mex::elasticOperatorInverse(a, b, X, Y, Z, out.data());
  std::size_t idx = 0;
  for (std::size_t i = 0; i < Z; ++i)
    for (std::size_t j = 0; j < Y; ++j)
      for (std::size_t k = 0; k < X; ++k, ++idx) {
        const double t[3] = {2 * pi * k / X, 2 * pi * j / Y, 2 * pi * i / Z};
        double L[3][3];
        for (int r = 0; r < 3; ++r) {
          // Lame form: -(a + 2b) 2(1 - cos t_r) - b 2(1 - cos t_other) for the others.
          L[r][r] = -(a + 2 * b) * 2 * (1 - std::cos(t[r]));
          // For angles (2pi/3, 0, 0), 2(1 - cos) is 3 on the first axis. The diagonal is then -4.2
          // * 3 = -12.6 and twice -1.7 * 3 = -5.1.
          for (int o = 0; o < 3; ++o)
            if (o != r) L[r][r] -= b * 2 * (1 - std::cos(t[o]));
          for (int c = 0; c < 3; ++c)
            if (c != r) L[r][c] = -(a + b) * std::sin(t[r]) * std::sin(t[c]);
        }
        const double* o = out.data() + idx;
        // The upper triangle is stored row by row, n values per component.
        const double inv[3][3] = {{o[0], o[n], o[2 * n]}, {o[n], o[3 * n], o[4 * n]}, {o[2 * n], o[4 * n], o[5 * n]}};
        // With all angles 0 the operator is the zero matrix and has no inverse; zeros are expected
        // instead.
        if (idx == 0) {
          for (int e = 0; e < 6; ++e) EXPECT_EQ(o[e * n], 0.0);
          continue;
        }
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) {
            double s = 0;
            for (int m = 0; m < 3; ++m) s += L[r][m] * inv[m][c];
            EXPECT_NEAR(s, r == c ? 1.0 : 0.0, 1e-12) << k << " " << j << " " << i;
          }
      }
}
