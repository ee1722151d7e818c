// spelvadur's kernels: the command table and operand checks, page offsets
// with broadcasting for odd shapes, and each LAPACK-backed command against
// plain loops.
#include "PageAlgebra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "LapackRoutines.h"
#include "MexError.h"
#include "PageCommands.h"
#include "Reporter.h"

namespace mex = kelvane::mex;

namespace {

// A fixed seed gives the same values on each run, and different seeds keep the operands of one
// test from being equal.
std::vector<double> randomValues(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> g;
  std::vector<double> v(n);
  for (double& x : v) x = g(rng);
  return v;
}

mex::OperandShape shape(std::vector<std::size_t> dims, bool complex = false) {
  mex::OperandShape s;
  s.dims = std::move(dims);
  s.complex = complex;
  return s;
}

// Returns the refusal's message, or an empty string when the operands pass. The lookup is
// dereferenced unchecked, so command must be a name in the table. b is null for commands that take
// one array.
std::string refusal(const char* command, const mex::OperandShape& a, const mex::OperandShape* b) {
  try {
    mex::checkOperands(*mex::findCommand(command), a, b);
  } catch (const mex::Error& e) {
    return e.what();
  }
  return "";
}

// c = a * b for one page.
void naiveProduct(const double* a, const double* b, std::size_t m, std::size_t k, std::size_t n, double* c) {
  // Column-major throughout. c must not overlap a or b, because its entries are written while
  // theirs are still being read; callers that chain products therefore go through a second buffer.
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < m; ++i) {
      double s = 0;
      for (std::size_t r = 0; r < k; ++r) s += a[i + r * m] * b[r + j * k];
      c[i + j * m] = s;
    }
}

}  // namespace

TEST(PageCommands, TableAndLookup) {
  const char* names[] = {"mult", "inv", "backslash", "version", "eig", "mprod"};
  const unsigned flags[] = {0, 1 | 4, 1 | 4, 0, 1, 1 | 16};
  const int arrays[] = {2, 1, 2, 0, 1, 1};
  int k = 0;
  // The table ends at a record with a null name. Command values follow the table order from 1, so
  // moving a record without its value breaks this.
  for (const mex::CommandRecord* c = mex::ndcommand_list; c->name; ++c, ++k) {
    EXPECT_STREQ(c->name, names[k]);
    EXPECT_EQ(static_cast<int>(c->command), k + 1);
    EXPECT_EQ(c->flags, flags[k]);
    EXPECT_EQ(c->arrays, arrays[k]);
    // Compares pointers: the lookup returns the table's own record, not a copy.
    EXPECT_EQ(mex::findCommand(names[k]), c);
  }
  EXPECT_EQ(k, 6);
  EXPECT_EQ(mex::findCommand("Mult"), nullptr);
}

TEST(PageCommands, ChecksInOrder) {
  const auto a3 = shape({2, 2, 3}), a4 = shape({2, 2, 3, 2}), b4 = shape({2, 2, 4});
  // Both operands have page dimensions but not the same number of them, which is refused before
  // sizes are compared. The next case has equal counts and differs in size, 3 against 4.
  EXPECT_EQ(refusal("mult", a3, &a4), "Invalid dimensions");
  EXPECT_EQ(refusal("mult", a3, &b4), "Dimensions after 2 must match");
  EXPECT_EQ(refusal("inv", shape({1}), nullptr), "A must be at least 2D!");
  EXPECT_EQ(refusal("inv", shape({2, 3, 2}), nullptr), "A must be square in first 2 dimensions");
  // This shape is both non-square and complex. The message shows that squareness is checked first.
  EXPECT_EQ(refusal("inv", shape({2, 3}, true), nullptr), "A must be square in first 2 dimensions");
  EXPECT_EQ(refusal("eig", shape({2, 2}, true), nullptr), "Complex arguments not yet supported");
  EXPECT_EQ(refusal("mprod", shape({2, 2, 3}, true), nullptr), "");
  const auto b23 = shape({2, 3}, true);
  EXPECT_EQ(refusal("mult", shape({3, 2}), &b23), "Complex arguments not yet supported");
  const auto b32 = shape({3, 2});
  // Columns of A, 2, must equal rows of B, 3. For backslash below it is the rows of both that must
  // agree.
  EXPECT_EQ(refusal("mult", shape({3, 2, 5}), &b32), "Inner dimensions (first 2) don't match");
  EXPECT_EQ(refusal("backslash", shape({2, 2}), &b32), "First dimensions must match");
  // A 2-D operand is broadcast against any page dimensions.
  const auto b2 = shape({2, 4});
  EXPECT_EQ(refusal("mult", shape({3, 2, 5, 7}), &b2), "");
  // The result takes its page dimensions from whichever operand has more than two.
  EXPECT_EQ(mex::resultPageDims(shape({3, 2}), &a4), (std::vector<std::size_t>{3, 2}));
  EXPECT_EQ(mex::resultPageDims(shape({3, 2, 5}), &b2), (std::vector<std::size_t>{5}));
  EXPECT_EQ(shape({2, 2, 3, 4}).pages(), 12u);
}

TEST(PageAlgebra, MultiplyBroadcastsEitherOperandForOddShapes) {
  struct Case {
    std::size_t m, k, n, pagesA, pagesB;
  } cases[] = {{3, 2, 4, 5, 1}, {3, 2, 4, 1, 5}, {1, 7, 1, 3, 3}, {5, 1, 3, 1, 4}, {2, 3, 1, 6, 6}, {4, 4, 4, 1, 1}};
  // Page counts are equal or one of them is 1. The sizes include single rows, columns and inner
  // dimensions, where a mix-up of the three would change the result's layout.
  for (const Case& c : cases) {
    const std::size_t pages = std::max(c.pagesA, c.pagesB);
    const auto a = randomValues(c.m * c.k * c.pagesA, 1), b = randomValues(c.k * c.n * c.pagesB, 2);
    std::vector<double> got(c.m * c.n * pages), want(c.m * c.n);
    mex::multiplyPages(a.data(), c.m, c.k, c.pagesA, b.data(), c.n, c.pagesB, got.data(), pages);
    for (std::size_t p = 0; p < pages; ++p) {
      // pageOffset gives the start of page p, and has to stay at the first page for an operand
      // that has just one.
      naiveProduct(a.data() + mex::pageOffset(p, c.pagesA, c.m * c.k),
                   b.data() + mex::pageOffset(p, c.pagesB, c.k * c.n), c.m, c.k, c.n, want.data());
      for (std::size_t e = 0; e < want.size(); ++e) ASSERT_NEAR(got[p * c.m * c.n + e], want[e], 1e-13);
    }
  }
}

TEST(PageAlgebra, InverseReciprocalsSingularAndIllConditionedPages) {
  mex::RecordingReporter reporter;
  // Pages of size 1 are plain reciprocals. These values are powers of two, so the comparison can
  // be exact.
  std::vector<double> scalars = {2, -4, 0.5};
  mex::invertPages(scalars.data(), 1, 3, 0x1p-52, reporter);
  EXPECT_EQ(scalars, (std::vector<double>{0.5, -0.25, 2}));
  // A well-conditioned page, a singular one, a nearly singular one.
  std::vector<double> a = {4, 1, 2, 3, /**/ 1, 2, 2, 4, /**/ 1, 1, 1, 1 + 0x1p-52};
  // The inversion overwrites its input, so the product check needs this copy.
  const std::vector<double> a0 = a;
  mex::invertPages(a.data(), 2, 3, 0x1p-52, reporter);
  std::vector<double> product(4);
  naiveProduct(a0.data(), a.data(), 2, 2, 2, product.data());
  EXPECT_NEAR(product[0], 1, 1e-15);
  EXPECT_NEAR(product[1], 0, 1e-15);
  EXPECT_NEAR(product[2], 0, 1e-15);
  EXPECT_NEAR(product[3], 1, 1e-15);
  // Elements 4 to 7 are the singular page, which is filled with infinity. The pages around it are
  // still processed.
  for (int k = 4; k < 8; ++k) EXPECT_EQ(a[k], std::numeric_limits<double>::infinity());
  // The reporter also served the scalar call, so the count shows that it warned about nothing.
  ASSERT_EQ(reporter.warnings.size(), 2u);
  EXPECT_EQ(reporter.warnings[0], "Matrix is singular to working precision");
  const std::string& w = reporter.warnings[1];
  // rfind with position 0 matches only at the start, which makes it a prefix test.
  EXPECT_EQ(w.rfind("Matrix is close to singular or badly scaled.\n         Results may be inaccurate. RCOND = ", 0),
            0u)
      << w;
  EXPECT_EQ(w.back(), '.');
  // The third page has determinant 2^-52 and a 1-norm near 2, its inverse a norm near 2^53. The
  // reciprocal condition is about 2^-54, or 5.6e-17, below the limit of 2^-52.
  EXPECT_NE(w.find("e-1"), std::string::npos) << w;  // %e of an estimate near 1e-17
}

// A = H1 diag(1, c^-1/2, c^-1) H2 for Householder reflections H1, H2: a
// matrix of 2-norm condition c.
std::vector<double> conditioned(std::size_t n, double c, unsigned seed) {
  const auto v1 = randomValues(n, seed), v2 = randomValues(n, seed + 1);
  // Builds I - 2vv'/(v'v), which is orthogonal, so multiplying by it leaves the 2-norm condition
  // unchanged.
  auto householder = [n](const std::vector<double>& v) {
    double vv = 0;
    for (double x : v) vv += x * x;
    std::vector<double> h(n * n);
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t i = 0; i < n; ++i) h[i + j * n] = (i == j ? 1 : 0) - 2 * v[i] * v[j] / vv;
    return h;
  };
  const auto h1 = householder(v1), h2 = householder(v2);
  std::vector<double> d(n * n, 0.0), t(n * n), a(n * n);
  // The diagonal falls evenly in exponent from 1 to 1/c: n = 3 and c = 100 give 1, 0.1, 0.01. n
  // must be at least 2, as n - 1 is the divisor.
  for (std::size_t k = 0; k < n; ++k) d[k * (n + 1)] = std::pow(c, -double(k) / double(n - 1));
  naiveProduct(h1.data(), d.data(), n, n, n, t.data());
  naiveProduct(t.data(), h2.data(), n, n, n, a.data());
  return a;
}

// What the LU step warns, decided by dgetrf and dgecon themselves.
std::vector<std::string> expectedWarnings(std::vector<double> a, std::size_t n, double eps) {
  namespace lapack = kelvane::lapack;
  const lapack::Int in = static_cast<lapack::Int>(n);
  std::vector<lapack::Int> pivots(n), iwork(n);
  // dgecon needs 4n doubles and n integers of workspace.
  std::vector<double> work(4 * n);
  // The norm has to be taken before dgetrf replaces the matrix by its factors, since dgecon needs
  // the norm of the original.
  const double anorm = lapack::dlange('1', in, in, a.data(), in, work.data());
  // A positive result means an exactly zero pivot. No condition is estimated then, so a matrix
  // gives at most one warning.
  if (lapack::dgetrf(in, in, a.data(), in, pivots.data()) > 0) return {"singular"};
  double rcond = 0;
  lapack::dgecon('1', in, a.data(), in, anorm, &rcond, work.data(), iwork.data());
  if (rcond < eps) return {"close"};
  return {};
}

// Reduces the messages to the two words expectedWarnings uses. The other message reads "close to
// singular or", so searching for "singular to" separates them.
std::vector<std::string> kinds(const std::vector<std::string>& warnings) {
  std::vector<std::string> out;
  for (const std::string& w : warnings)
    out.push_back(w.find("singular to") != std::string::npos ? "singular" : "close");
  return out;
}

TEST(PageAlgebra, ConditionWarningsAreDgeconsWhateverTheCondition) {
  const double eps = 0x1p-52;
  int quiet = 0, warned = 0;
  for (std::size_t n : {2, 3, 6, 12})
    for (int e = 0; e <= 36; ++e) {
      // Conditions run from 1 to 1e18 in half decades, across the limit 1/eps of about 4.5e15.
      const auto a = conditioned(n, std::pow(10.0, e / 2.0), 10 + e);
      const auto want = expectedWarnings(a, n, eps);
      (want.empty() ? quiet : warned) += 1;
      mex::RecordingReporter inv, solve;
      // Inversion works in place, and a is needed again for the solve.
      std::vector<double> x = a;
      mex::invertPages(x.data(), n, 1, eps, inv);
      EXPECT_EQ(kinds(inv.warnings), want) << n << " 1e" << e / 2.0;
      const auto b = randomValues(n, 3);
      std::vector<double> sol(n);
      // Solving must warn exactly as inverting does, because the warning depends on A and not on
      // the right-hand side.
      mex::solvePages(a.data(), n, 1, b.data(), 1, 1, sol.data(), 1, eps, solve);
      EXPECT_EQ(kinds(solve.warnings), want) << n << " 1e" << e / 2.0;
    }
  // Guards against an empty comparison: both outcomes must have occurred often enough among the
  // 148 matrices.
  EXPECT_GT(quiet, 40);
  EXPECT_GT(warned, 8);
}

TEST(PageAlgebra, SolveFactorsABroadcastPageOnce) {
  mex::RecordingReporter reporter;
  // One singular page serves four right-hand pages. Factoring it again for each of them would
  // repeat the warning.
  const std::vector<double> singular = {1, 2, 2, 4};
  const auto b = randomValues(2 * 3 * 4, 3);
  std::vector<double> x(2 * 3 * 4);
  mex::solvePages(singular.data(), 2, 1, b.data(), 3, 4, x.data(), 4, 0x1p-52, reporter);
  EXPECT_EQ(reporter.warnings.size(), 1u);
  // Against the product: A x = b for each page pair, A broadcast or not.
  const auto a = randomValues(3 * 3 * 2, 4);
  std::vector<double> as = a;
  // Index d * 4 is the diagonal of a 3 x 3 page. Adding 4 there keeps the random pages well enough
  // conditioned for the 1e-13 bound.
  for (std::size_t p = 0; p < 2; ++p)
    for (int d = 0; d < 3; ++d) as[p * 9 + d * 4] += 4;
  const auto rhs = randomValues(3 * 2, 5);
  std::vector<double> sol(3 * 2 * 2), check(6);
  // Now the right-hand side is the broadcast operand: two pages of A share its single page.
  mex::solvePages(as.data(), 3, 2, rhs.data(), 2, 1, sol.data(), 2, 0x1p-52, reporter);
  for (std::size_t p = 0; p < 2; ++p) {
    naiveProduct(as.data() + 9 * p, sol.data() + 6 * p, 3, 3, 2, check.data());
    for (int e = 0; e < 6; ++e) EXPECT_NEAR(check[e], rhs[e], 1e-13);
  }
}

TEST(PageAlgebra, EigenPairsSatisfyAVEqualsVDAndConjugatePairsShareColumns) {
  mex::RecordingReporter reporter;
  const std::size_t n = 4, pages = 6;
  const auto a = randomValues(n * n * pages, 6);
  std::vector<double> dRe(n * n * pages), dIm(n * n * pages), vRe(n * n * pages), vIm(n * n * pages);
  // A step of n + 1 puts the eigenvalues on the diagonal of each n x n page, and n * n leads to
  // the next page. Elements between them keep their initial zeros.
  mex::EigenTargets out{dRe.data(), dIm.data(), n + 1, n * n, vRe.data(), vIm.data()};
  mex::eigenPages(a.data(), n, pages, out, reporter);
  EXPECT_TRUE(reporter.warnings.empty());
  int pairs = 0;
  for (std::size_t p = 0; p < pages; ++p) {
    auto at = [&](const std::vector<double>& re, const std::vector<double>& im, std::size_t r, std::size_t c) {
      return std::complex<double>(re[p * n * n + r + c * n], im[p * n * n + r + c * n]);
    };
    for (std::size_t c = 0; c < n; ++c) {
      const std::complex<double> lambda = at(dRe, dIm, c, c);
      for (std::size_t r = 0; r < n; ++r) {
        // Checks A v = lambda v row by row in complex arithmetic. This holds whatever the scaling
        // of the vectors or the order of the eigenvalues.
        std::complex<double> av = 0;
        for (std::size_t k = 0; k < n; ++k) av += a[p * n * n + r + k * n] * at(vRe, vIm, k, c);
        EXPECT_LT(std::abs(av - lambda * at(vRe, vIm, r, c)), 1e-12);
      }
      // A real matrix has complex eigenvalues in conjugate pairs, stored side by side with the
      // positive imaginary part first, so column c + 1 exists. Its vector is the exact conjugate,
      // hence no tolerance.
      if (lambda.imag() > 0) {
        ++pairs;
        for (std::size_t r = 0; r < n; ++r) EXPECT_EQ(at(vRe, vIm, r, c + 1), std::conj(at(vRe, vIm, r, c)));
      }
    }
  }
  // Without a complex pair in the random pages, the conjugate check above would never have run.
  EXPECT_GT(pairs, 0);
}

TEST(PageAlgebra, EigenOfPagesHoldingNaNOrInfIsNaNWithOneWarning) {
  mex::RecordingReporter reporter;
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const std::vector<double> a = {2, 1, 1, 2, /**/ nan, 1, 1, 1, /**/ 1, 0, 0, inf};
  std::vector<double> re(6), im(6);
  // Steps 1 and 2 pack the eigenvalues as a plain list, two per page, and no vector targets are
  // given.
  mex::eigenPages(a.data(), 2, 3, mex::EigenTargets{re.data(), im.data(), 1, 2}, reporter);
  EXPECT_EQ(reporter.warnings.size(), 1u);
  // The first page has eigenvalues 1 and 3. Their order is left open, so the smaller and larger
  // are compared.
  EXPECT_NEAR(std::min(re[0], re[1]), 1, 1e-15);
  EXPECT_NEAR(std::max(re[0], re[1]), 3, 1e-15);
  // Elements 2 to 5 belong to the pages with NaN and infinity, which together raised the single
  // warning.
  for (int k = 2; k < 6; ++k) EXPECT_TRUE(std::isnan(re[k]) && std::isnan(im[k]));
}

TEST(PageAlgebra, ProductsAlongTheThirdDimension) {
  const std::size_t n = 3, factors = 4, groups = 2;
  const auto re = randomValues(n * n * factors * groups, 7), im = randomValues(n * n * factors * groups, 8);
  std::vector<double> got(n * n * groups), gotRe(n * n * groups), gotIm(n * n * groups);
  // The real and the complex overload are both run on re, and checked against separate reference
  // products.
  mex::pageProducts(re.data(), n, factors, groups, got.data());
  mex::pageProducts(re.data(), im.data(), n, factors, groups, gotRe.data(), gotIm.data());
  for (std::size_t g = 0; g < groups; ++g) {
    std::vector<std::complex<double>> acc(n * n), next(n * n);
    // The running product starts as the group's first page. Factors follow one another within a
    // group: factor 2 of group 1 starts at (1 * 4 + 2) * 9 = 54.
    std::vector<double> real(re.begin() + g * n * n * factors, re.begin() + (g * factors + 1) * n * n), tmp(n * n);
    for (std::size_t e = 0; e < n * n; ++e) acc[e] = {re[g * factors * n * n + e], im[g * factors * n * n + e]};
    for (std::size_t f = 1; f < factors; ++f) {
      const std::size_t base = (g * factors + f) * n * n;
      // The next factor is multiplied on the right. Matrix products do not commute, so the order
      // of the pages matters.
      naiveProduct(real.data(), re.data() + base, n, n, n, tmp.data());
      real.swap(tmp);
      for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < n; ++i) {
          std::complex<double> s = 0;
          for (std::size_t k = 0; k < n; ++k)
            s += acc[i + k * n] * std::complex<double>(re[base + k + j * n], im[base + k + j * n]);
          // Written to a second matrix because acc is still read for the remaining entries.
          next[i + j * n] = s;
        }
      acc = next;
    }
    for (std::size_t e = 0; e < n * n; ++e) {
      EXPECT_NEAR(got[g * n * n + e], real[e], 1e-12);
      EXPECT_NEAR(gotRe[g * n * n + e], acc[e].real(), 1e-12);
      EXPECT_NEAR(gotIm[g * n * n + e], acc[e].imag(), 1e-12);
    }
  }
  // One factor: the page itself.
  std::vector<double> one(n * n);
  mex::pageProducts(re.data(), n, 1, 1, one.data());
  // Nothing is multiplied for a single factor, so the copy must be exact.
  EXPECT_EQ(one, std::vector<double>(re.begin(), re.begin() + n * n));
}
