// The max-times product against the plain scan, also with NaN, infinities and
// signed zeros, for shapes that leave remainders in every blocked loop.
#include "MaxProduct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// Starts from row 0, so m must be at least 1. A comparison with NaN is false, so a NaN product in
// row 0 stays while a later one is passed over. Equal products keep the earlier one: -0.0 followed
// by 0.0 stays -0.0.
double scan(const std::vector<double>& a, const std::vector<double>& b, std::size_t m, std::size_t i, std::size_t j) {
  double best = a[i * m] * b[j * m];
  for (std::size_t r = 1; r < m; ++r) {
    const double p = a[i * m + r] * b[j * m + r];
    if (p > best) best = p;
  }
  return best;
}

}  // namespace

TEST(MaxProduct, EqualsTheScanToTheBit) {
  std::mt19937 rng(4);
  std::uniform_int_distribution<int> pick(0, 9);
  std::normal_distribution<double> g;
  const double specials[] = {std::numeric_limits<double>::quiet_NaN(), 0.0, -0.0,
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (std::size_t m : {1, 3, 4, 7, 9, 33})
    for (std::size_t na : {1, 2, 5})
      for (std::size_t nb : {1, 4, 7, 9})
        for (int density : {0, 3, 9}) {
          std::vector<double> a(m * na), b(m * nb);
          // Density 0 leaves plain random numbers, 3 puts a special value in about 30% of the
          // entries and 9 in about 90%.
          for (auto* v : {&a, &b})
            for (double& x : *v) x = pick(rng) < density ? specials[pick(rng) % 5] : g(rng);
          std::vector<double> c(na * nb);
          kelvane::mex::maxProduct(a.data(), m, na, b.data(), nb, c.data());
          for (std::size_t j = 0; j < nb; ++j)
            for (std::size_t i = 0; i < na; ++i) {
              const double want = scan(a, b, m, i, j), got = c[i + j * na];
              // Comparing bytes tells -0.0 from 0.0, which == would not. Two NaNs may differ in
              // sign or payload, so they count as equal.
              ASSERT_EQ(std::memcmp(&want, &got, sizeof got) == 0 || (std::isnan(want) && std::isnan(got)), true)
                  << m << " " << i << " " << j << ": " << got << " vs " << want;
            }
        }
}

// With m = 0 nothing is read and null inputs are accepted. The zeros put in c beforehand show that
// the result really is written.
TEST(MaxProduct, NoRowsGiveMinusInfinity) {
  std::vector<double> c(6, 0.0);
  kelvane::mex::maxProduct(nullptr, 0, 2, nullptr, 3, c.data());
  for (double v : c) EXPECT_EQ(v, -std::numeric_limits<double>::infinity());
}
