/*
 * Checks the deterministic part of DTIMath: sphere densities and their normalisers, special
 * functions, and the normal distribution routines. Expected values come from routes independent of
 * the code under test, such as numerical integration over the sphere, Simpson's rule, the standard
 * library's erfc, lgamma and cyl_bessel_i, or a closed form written out in the test. The small
 * helpers at the top supply those integrals and repeat the rule that picks the FB5 mode, so a test
 * can name the branch it exercises. Cases that report errors capture stderr and check the return
 * value and, in most of them, the message too.
 */
#include "DTIMath.h"
#include "DTIMathNormal.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

const double kInf = std::numeric_limits<double>::infinity();

// (1/4pi) times the integral over the unit sphere of g(x), z as polar axis.
template <class G>
double sphereMean(G g, int nTheta = 4000, int nPhi = 128) {
  // Midpoints in theta keep the samples off the poles, and equal steps in phi suit a periodic
  // integrand. The factor st is the area element of the sphere.
  double sum = 0;
  for (int i = 0; i < nTheta; ++i) {
    const double th = (i + 0.5) * M_PI / nTheta;
    const double st = std::sin(th), ct = std::cos(th);
    for (int j = 0; j < nPhi; ++j) {
      const double ph = 2 * M_PI * j / nPhi;
      sum += g(st * std::cos(ph), st * std::sin(ph), ct) * st;
    }
  }
  // For g = 1 the theta sum times its step is about 2 and the phi sum times its step is 2 pi, so
  // the result is 4 pi / 4 pi = 1.
  return sum * (M_PI / nTheta) * (2 * M_PI / nPhi) / (4 * M_PI);
}

// The exponent does not involve the polar coordinate, so the third argument is ignored. Being a
// mean over the sphere, the result compares directly with the two-argument normFB5.
double fb5Quadrature(double k1, double k2) {
  return sphereMean([&](double x, double y, double) { return std::exp(k1 * x * x + k2 * y * y); });
}

// Integral of exp(k t^2) over [0, 1] by Simpson's rule: 1F1(1/2; 3/2; k).
double watsonIntegral(double k) {
  // Simpson's rule needs an even number of intervals; an odd n would break the 4, 2, 4 weight
  // pattern at the far end.
  const int n = 20000;
  const double h = 1.0 / n;
  // The two end points have weight 1: exp(0) = 1 at t = 0 and exp(k) at t = 1.
  double s = 1.0 + std::exp(k);
  for (int i = 1; i < n; ++i) s += (i % 2 ? 4.0 : 2.0) * std::exp(k * (i * h) * (i * h));
  return s * h / 3.0;
}

// The test on k2 comes first, so (-20, -9) is mode 3 although its ratio exceeds 2. (-20, -5) has
// ratio 4 and is mode 2; (-12, -8) has ratio 1.5 and stays in mode 1. The boundary values -8.5,
// -10 and 2 must follow the library's own choice, or the exact comparison in the quadrature test
// fails.
int modeOf(double k1, double k2) {
  if (k2 < -8.5) return 3;
  if (k1 <= -10 && k1 / k2 >= 2) return 2;
  return 1;
}

// Calls the long form of normFB5, where the caller forces the mode and the result is not divided
// by 4 pi. The derivative buffers and the term count are required by the signature and dropped
// here.
double bingc(double k1, double k2, int mode) {
  double d1[2], d2[4];
  int nterms = 8;
  return DTIMath::normFB5(k1, k2, d1, d2, mode, &nterms);
}

// --- FB5 normaliser ---------------------------------------------------------

struct FB5Case {
  double k1, k2;
  int mode;
  double relTol;  // the asymptotic modes are expansions, exact only in the limit
};

class NormFB5Quadrature : public ::testing::TestWithParam<FB5Case> {};

TEST_P(NormFB5Quadrature, MatchesTheIntegralOverTheSphere) {
  const FB5Case& c = GetParam();
  // Guards the table itself: a case listed under the wrong mode would compare against a different
  // expansion below.
  ASSERT_EQ(modeOf(c.k1, c.k2), c.mode);
  const double expected = fb5Quadrature(c.k1, c.k2);
  const double got = DTIMath::normFB5(c.k1, c.k2);
  // Dividing first makes the tolerance relative, which matters because the normaliser varies
  // greatly in size across the cases.
  EXPECT_NEAR(got / expected, 1.0, c.relTol) << c.k1 << ", " << c.k2;
  // The two-argument form is BINGC of the chosen mode over 4 pi.
  EXPECT_EQ(got, bingc(c.k1, c.k2, c.mode) / 12.566370614359172);
}

// The pair (-16, -8.4) sits just inside mode 1: k2 is above -8.5 and the ratio is about 1.905,
// below 2.
INSTANTIATE_TEST_SUITE_P(
    DTIMath, NormFB5Quadrature,
    ::testing::Values(FB5Case{0, 0, 1, 1e-7}, FB5Case{-1, -0.5, 1, 1e-6},
                      FB5Case{-9, -1, 1, 1e-6}, FB5Case{-12, -8, 1, 1e-6},
                      FB5Case{-16, -8.4, 1, 1e-6}, FB5Case{-5, -5, 1, 1e-6},
                      FB5Case{-20, -5, 2, 2e-3}, FB5Case{-40, -2, 2, 1e-3},
                      FB5Case{-100, -8, 2, 1e-3}, FB5Case{-20, -9, 3, 1e-2},
                      FB5Case{-50, -30, 3, 1e-3}, FB5Case{-205.01, -205, 3, 1e-4},
                      FB5Case{-150, -20, 3, 1e-3}));

TEST(DTIMathDensities, NormFB5AtTheOriginIsOneUpToTheSeriesConstant) {
  // The quotient exceeds 1 by about 1.3e-10, far more than the tolerance, so a result of exactly 1
  // would fail here.
  EXPECT_NEAR(DTIMath::normFB5(0, 0), 12.566370616 / 12.566370614359172, 1e-12);
  int nterms = 0;
  double d1[2], d2[4];
  DTIMath::normFB5(0, 0, d1, d2, 1, &nterms);
  // The count went in as 0, so the 2 shows that the call writes it.
  EXPECT_EQ(nterms, 2);
}

TEST(DTIMathDensities, NormFB5IsContinuousAcrossModeBoundaries) {
  struct Edge {
    double k1a, k2a, k1b, k2b;  // just inside and just outside a boundary
  };
  const double e = 1e-9;
  for (const Edge& b : {Edge{-20, -8.5, -20, -8.5 - e},     // mode 2 | 3 at k2 = -8.5
                        Edge{-9, -8.5, -9, -8.5 - e},       // mode 1 | 3
                        Edge{-10 + e, -3, -10, -3},         // mode 1 | 2 at k1 = -10
                        Edge{-12, -6 - e, -12, -6}}) {      // mode 1 | 2 at k1/k2 = 2
    // Makes sure that each pair really straddles a boundary; otherwise the comparison below would
    // look at one mode only.
    ASSERT_NE(modeOf(b.k1a, b.k2a), modeOf(b.k1b, b.k2b));
    const double a = DTIMath::normFB5(b.k1a, b.k2a);
    const double c = DTIMath::normFB5(b.k1b, b.k2b);
    // A step of 1e-9 hardly moves the true value, so the tolerance measures how far the two modes'
    // approximations disagree where they meet.
    EXPECT_NEAR(a / c, 1.0, 1e-4) << b.k1a << ", " << b.k2a;
  }
}

TEST(DTIMathDensities, IllegalConcentrationsGiveZeroWithAMessage) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(DTIMath::normFB5(-1, 0.5), 0.0);
  EXPECT_EQ(DTIMath::normFB5(-1, -2), 0.0);  // k1 > k2
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Illegal concentration parameters {k1, k2} = {-1, 0.5}"), std::string::npos)
      << err;
  EXPECT_EQ(bingc(-1, -2, 1), 0.0);
  testing::internal::CaptureStderr();
  // These concentrations are in legal order, so the zero comes from the unknown mode 4 alone.
  EXPECT_EQ(bingc(-5, -2, 4), 0.0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("INVALID MODE IN BINGC"), std::string::npos);
}

TEST(DTIMathDensities, SeriesThatCannotConvergeForbidsInsteadOfEndingTheRun) {
  testing::internal::CaptureStderr();
  // Mode 1 is forced here; by modeOf the pair (-300, -1) would go to mode 2, since its ratio is
  // 300.
  EXPECT_EQ(bingc(-300, -1, 1), kInf);
  EXPECT_EQ(DTIMath::normFB5(-300, 0), kInf);  // k2 = 0 keeps mode 1
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("L61: Normalization constant couldn't converge"), std::string::npos) << err;
  const Vector3<float> x(0, 0, 1), e1(1, 0, 0), e2(0, 1, 0);
  testing::internal::CaptureStderr();
  // The log density subtracts the log of the normaliser, so an infinite normaliser has to come out
  // as minus infinity, a direction that is ruled out.
  EXPECT_EQ(DTIMath::logFB5PDF(x, e1, e2, -300, 0), -kInf);
  testing::internal::GetCapturedStderr();
}

TEST(DTIMathDensities, LogFB5NeverGivesPlusInfinity) {
  const Vector3<float> x(0.6f, 0.0f, 0.8f), e1(1, 0, 0), e2(0, 1, 0);
  testing::internal::CaptureStderr();
  // Subtracting log(0) would give plus infinity and make an impossible set of parameters look like
  // the best one, so the result must be minus infinity instead.
  const double swapped = DTIMath::logFB5PDF(x, e1, e2, -1, -2);  // normaliser 0
  const double nanK = DTIMath::logFB5PDF(x, e1, e2, std::nan(""), -2);
  const double positive = DTIMath::logFB5PDF(x, e1, e2, -1, 0.5);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(swapped, -kInf);
  EXPECT_FALSE(nanK > -DBL_MAX);  // -inf or NaN, never a likely direction
  EXPECT_EQ(positive, 0.0);  // positive concentrations: reported, neutral
  EXPECT_NE(err.find("FB5 distribution calculation error k1= -1 k2= 0.5"), std::string::npos) << err;
  // The concentrations are legal here; the sixth argument is a log normaliser supplied by the
  // caller, and minus infinity there must be refused in the same way.
  EXPECT_EQ(DTIMath::logFB5PDF(x, e1, e2, -3, -2, -kInf), -kInf);
}

TEST(DTIMathDensities, FB5DensityIntegratesOverTheSphere) {
  const Vector3<float> e1(1, 0, 0), e2(0, 1, 0);
  // By modeOf the three pairs fall in modes 1, 3 and 2, in that order, so each expansion is
  // checked.
  for (auto k : {std::pair<double, double>{-3, -1}, {-30, -12}, {-60, -4}}) {
    const double mean = sphereMean([&](double x, double y, double z) {
      const Vector3<float> v{float(x), float(y), float(z)};
      return std::exp(DTIMath::logFB5PDF(v, e1, e2, k.first, k.second));
    });
    // The density is relative to the uniform one, so its mean over the sphere is 1, not 1/(4 pi).
    EXPECT_NEAR(mean, 1.0, 2e-3) << k.first << ", " << k.second;
    const double logC = std::log(DTIMath::normFB5(k.first, k.second));
    const Vector3<float> v(0.3f, 0.4f, std::sqrt(0.75f));
    // Exact equality is intended: a caller that computes the log normaliser once and passes it in
    // must get the same value as one that leaves it out.
    EXPECT_EQ(DTIMath::logFB5PDF(v, e1, e2, k.first, k.second),
              DTIMath::logFB5PDF(v, e1, e2, k.first, k.second, logC));
  }
}

// --- 1F1 and the Watson densities --------------------------------------------

TEST(DTIMathDensities, Hyper1F1MatchesTheWatsonIntegralInEveryRegime) {
  // 27.9 and 28 lie on either side of the switch at |x| = 28, which the error messages tested
  // below also mention.
  for (double k : {0.0, 0.5, -0.5, 5.0, -5.0, 27.9, -27.9, 28.0, -28.0, 60.0, -60.0, 205.0, -205.0}) {
    const double expected = watsonIntegral(k);
    EXPECT_NEAR(DTIMath::hyper1F1(0.5, 1.5, k, 1e-9) / expected, 1.0, 1e-6) << k;
  }
  // 1F1(1; 2; x) = (e^x - 1)/x
  for (double x : {3.0, 30.0}) EXPECT_NEAR(DTIMath::hyper1F1(1, 2, x, 1e-9), std::expm1(x) / x, 1e-6 * std::expm1(x) / x);
}

TEST(DTIMathDensities, Hyper1F1SpecialCases) {
  EXPECT_EQ(DTIMath::hyper1F1(0.5, 1.5, 0, 1e-9), 1.0);
  // With a equal to b the function reduces to exp(x).
  EXPECT_EQ(DTIMath::hyper1F1(2, 2, 1.5, 1e-9), std::exp(1.5));
  struct Case {
    double a, b, x;
    const char* message;
  };
  for (const Case& c : {Case{0.5, -1, 3, "hyper1F1: b <= 0.0, 0 returned"},
                        Case{-0.5, 1.5, 30, "a <= 0.0 and x >= 28. 0 returned"},
                        Case{2.5, 1.5, -30, "b <= a, x <= -28. 0 returned"}}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(DTIMath::hyper1F1(c.a, c.b, c.x, 1e-9), 0.0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos) << c.message;
  }
  // A tolerance of 100 or more stops every series at once.
  EXPECT_EQ(DTIMath::hyper1F1(0.5, 1.5, 3, 100), 1.0);
}

TEST(DTIMathDensities, WatsonAndMixtureLogDensities) {
  const double k = 12;
  const double lnF = std::log(DTIMath::hyper1F1(0.5, 1.5, k, 1e-9));
  EXPECT_DOUBLE_EQ(DTIMath::logWatsonPDF(0.5, k), k * 0.25 - lnF);
  EXPECT_DOUBLE_EQ(DTIMath::logUPSpherePDF(0.5, k), k * 0.25 - lnF);
  // For a negative cosine the log density no longer depends on the angle and is just -log F; at kk
  // = 0 that is 0, the uniform density.
  for (double kk : {0.0, 3.0, 40.0}) {
    EXPECT_DOUBLE_EQ(DTIMath::logUPSpherePDF(-0.3, kk), -std::log(DTIMath::hyper1F1(0.5, 1.5, kk, 1e-9)));
  }
  // The Watson density integrates to one over the sphere.
  const double mean = sphereMean([&](double, double, double z) { return std::exp(DTIMath::logWatsonPDF(z, k)); });
  EXPECT_NEAR(mean, 1.0, 1e-4);
}

// --- Bessel functions, gamma, factorials ---------------------------------------

TEST(DTIMathDensities, BesselRatioAndScaledI0MatchTheStandardLibrary) {
  for (double nu : {0.0, 1.0, 8.0})
    for (double x : {0.1, 1.0, 4.5, 30.0, 102.0}) {
      const double expected = std::cyl_bessel_i(nu + 1, x) / std::cyl_bessel_i(nu, x);
      EXPECT_NEAR(DTIMath::besrat(nu, x, 1e-12) / expected, 1.0, 1e-9) << nu << " " << x;
    }
  // The ratio I(nu+1)/I(nu) tends to 0 at the origin, where for nu = 8 the plain quotient would be
  // 0/0.
  EXPECT_EQ(DTIMath::besrat(8, 0, 1e-6), 0.0);
  // bstrs0 takes x but is compared at z = 2 sqrt(x), so 100 tests I0 at 20, scaled by exp(-20).
  for (double x : {0.0, 0.01, 2.0, 50.0, 99.0, 100.0, 400.0, 10000.0}) {
    const double z = 2 * std::sqrt(x);
    const double expected = std::exp(-z) * std::cyl_bessel_i(0.0, z);
    EXPECT_NEAR(DTIMath::bstrs0(x) / expected, 1.0, 1e-10) << x;
  }
}

TEST(DTIMathDensities, GammlnMatchesLgamma) {
  // The log gamma is 0 at 1 and 2, so the tolerance has a floor of 1e-10 instead of being purely
  // relative.
  for (double x : {0.5, 1.0, 1.5, 2.0, 7.25, 30.0, 171.0, 1000.0})
    EXPECT_NEAR(DTIMath::gammln(x), std::lgamma(x), 1e-10 * std::max(1.0, std::fabs(std::lgamma(x)))) << x;
}

TEST(DTIMathDensities, FactorialsAndTheirBounds) {
  EXPECT_EQ(DTIMath::factorial(20), 2432902008176640000.0);
  EXPECT_EQ(DTIMath::factorial(0), 1.0);
  EXPECT_EQ(DTIMath::nchoosek(5, 2), 10.0);
  EXPECT_EQ(DTIMath::factorial(99), factorial_compute(99));
  EXPECT_EQ(DTIMath::factorial(100), factorial_compute(100));  // past the table: same product
  EXPECT_TRUE(std::isnan(DTIMath::factorial(-1)));
  EXPECT_EQ(DTIMath::nchoosek(5, 7), 0.0);
  EXPECT_EQ(DTIMath::nchoosek(5, -1), 0.0);
  EXPECT_TRUE(std::isnan(DTIMath::nchoosek(-3, 1)));
  EXPECT_EQ(factorial_compute(1), 1.0);
  // factorial_compute returns the empty product 1 below 1, whereas factorial gives NaN for a
  // negative argument.
  EXPECT_EQ(factorial_compute(-4), 1.0);
}

TEST(DTIMathDensities, SpreadAndWatsonConstant) {
  EXPECT_EQ(DTIMath::getStdParker(0.95), DTIMath::getStdParker(0.88));
  // A negative argument gives the value at 0, where the exponential is 1: 1.0978 - 0.1437 =
  // 0.9541.
  EXPECT_DOUBLE_EQ(DTIMath::getStdParker(-0.2), 1.0978 - 0.1437);
  EXPECT_DOUBLE_EQ(DTIMath::getStdParker(0.5), std::exp(-1.9567 * 0.5) * 1.0978 - 0.1437);
  EXPECT_DOUBLE_EQ(DTIMath::normCWatson(2), 2 / (M_PI * std::exp(2.0)));
}

// --- normal distribution ---------------------------------------------------------

TEST(DTIMathDensities, CumnorMatchesErfcInAllThreeRanges) {
  for (double x : {-40.0, -8.0, -5.7, -5.6, -2.0, -0.66291, -0.3, 0.0, 1e-20, 0.5, 0.7, 3.0, 5.65, 6.0, 9.0}) {
    double p, q;
    cumnor(&x, &p, &q);
    // Both tails come from erfc directly; forming one as 1 minus the other would cancel away the
    // digits of a small tail.
    const double ep = 0.5 * std::erfc(-x / std::sqrt(2.0));
    const double eq = 0.5 * std::erfc(x / std::sqrt(2.0));
    EXPECT_NEAR(p, ep, 1e-15 + 1e-13 * ep) << x;
    EXPECT_NEAR(q, eq, 1e-15 + 1e-13 * eq) << x;
  }
}

TEST(DTIMathDensities, InverseNormalRoundTrips) {
  for (double p : {1e-10, 0.001, 0.2, 0.5, 0.8, 0.999}) {
    double q = 1 - p;
    const double x = dinvnr(&p, &q);
    double pp, qq;
    cumnor(&x, &pp, &qq);
    // The floor on p gives 1e-10 a tolerance of 1e-15, as the round trip cannot be held to 1e-22.
    EXPECT_NEAR(pp, p, 1e-12 * std::max(p, 1e-3)) << p;
    EXPECT_NEAR(stvaln(&p), x, 5e-3) << p;  // the starting value is close already
  }
  // With which = 2, cdfnor solves for x from p, q, mean and sd. The odd starting status shows that
  // the call sets it to 0.
  int which = 2, status = -9;
  double p = 0.975, q = 0.025, x = 0, mean = 10, sd = 2, bound = 0;
  cdfnor(&which, &p, &q, &x, &mean, &sd, &status, &bound);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(x, 10 + 2 * 1.959963984540054, 1e-9);
}

TEST(DTIMathDensities, CdfnorStatuses) {
  struct Case {
    int which;
    double p, q, sd;
    int status;
    double bound;
  };
  // A negative status is minus the position of the bad argument in the call, so sd gives -6, and
  // bound receives the limit it broke: p = 1.5 gives 1. Status 3 means that p and q do not add up
  // to 1, as with 0.5 and 0.6.
  for (const Case& c : {Case{0, 0.5, 0.5, 1, -1, 1}, Case{5, 0.5, 0.5, 1, -1, 4},
                        Case{2, 0.0, 1.0, 1, -2, 0}, Case{2, 1.5, 0.5, 1, -2, 1},
                        Case{2, 0.5, 0.0, 1, -3, 0}, Case{2, 0.5, 0.6, 1, 3, 1},
                        Case{1, 0.5, 0.5, 0, -6, 0}, Case{2, 0.5, 0.5, -1, -6, 0}}) {
    // The starting values 99 and -1 match no expected result, so an output left unwritten fails
    // the case.
    int which = c.which, status = 99;
    double p = c.p, q = c.q, x = 1, mean = 0, sd = c.sd, bound = -1;
    cdfnor(&which, &p, &q, &x, &mean, &sd, &status, &bound);
    EXPECT_EQ(status, c.status) << c.which << " " << c.p << " " << c.q;
    EXPECT_EQ(bound, c.bound) << c.which << " " << c.p << " " << c.q;
  }
}

TEST(DTIMathDensities, MachineConstantsAndHelpers) {
  int i = 1;
  EXPECT_EQ(dpmpar(&i), std::ldexp(1.0, -52));
  i = 2;
  EXPECT_EQ(dpmpar(&i), DBL_MIN);
  i = 3;
  EXPECT_EQ(dpmpar(&i), DBL_MAX);
  // ipmpar counts from 1, so entry 0 is padding.
  const int expected[11] = {0, 2, 31, 2147483647, 2, 24, -125, 128, 53, -1021, 1024};
  for (i = 1; i <= 10; ++i) EXPECT_EQ(ipmpar(&i), expected[i]) << i;
  const double a[3] = {1, 2, 3};
  const int n = 3;
  const double x = 2;
  // Coefficients run from the constant term upwards, giving 1 + 4 + 12 = 17.
  EXPECT_EQ(eval_pol(a, &n, &x), 1 + 2 * 2 + 3 * 4);
  // Truncation is towards zero; rounding down would give -3.
  EXPECT_EQ(fifdint(-2.7), -2.0);
  EXPECT_EQ(fifdint(2.7), 2.0);
}

TEST(DTIMathDensities, TruncatedNormalDensityIntegratesToOneOnItsRange) {
  const double m = 1, s = 0.7, bound = 2.5;
  const int n = 20000;
  // The range runs from the mean to the bound, not from minus infinity: the density is that of the
  // upper half, cut at the bound.
  const double h = (bound - m) / n;
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += DTIMath::normPDF(m + (i + 0.5) * h, m, s, bound) * h;
  EXPECT_NEAR(sum, 1.0, 1e-6);
  EXPECT_NEAR(DTIMath::lognormPDF(1.8, m, s, bound), std::log(DTIMath::normPDF(1.8, m, s, bound)), 1e-12);
}

// The truncated normal's densities keep the mass below the bound per
// deviation: asked again, in any order and for other deviations between,
// they give the bits of the closed form computed afresh.
TEST(DTIMathDensities, TruncatedNormalDensitiesAreTheClosedFormWhateverWasAskedBefore) {
  const double bounds[] = {M_PI, M_PI / 2};
  // The last deviation differs from 0.2 by only 1e-15, so a stored mass may be reused only for an
  // exactly equal deviation.
  const double sds[] = {0.2, 0.35, 1e-3, 14.0, 0.2 + 1e-15};
  // Later rounds repeat each question after other deviations and bounds have been asked, which
  // would expose a stale stored mass.
  for (int round = 0; round < 3; ++round)
    for (const double sd : sds)
      for (const double bound : bounds)
        for (const double x : {0.0, 0.3, 1.2}) {
          int which = 1, status = 0;
          double p = 0, q = 0, at = bound, mean = 0, s = sd, b = 0;
          cdfnor(&which, &p, &q, &at, &mean, &s, &status, &b);
          ASSERT_EQ(status, 0);
          // p - 0.5 is the mass between the mean 0 and the bound. The order of operations matters,
          // since regrouping the terms could change the last bit and fail the comparison.
          const double logForm = -0.9189385332046727 - std::log(sd) - x * x / (2 * sd * sd) - std::log(p - 0.5);
          const double form = 0.3989422804014327 / sd * std::exp(-(x * x) / (2 * sd * sd)) / (p - 0.5);
          const double logGot = DTIMath::lognormPDF(x, 0, sd, bound), got = DTIMath::normPDF(x, 0, sd, bound);
          // Comparing bytes is stricter than ==, which would accept 0 and -0 as equal.
          EXPECT_EQ(std::memcmp(&logGot, &logForm, sizeof logForm), 0) << sd << " " << bound << " " << x;
          EXPECT_EQ(std::memcmp(&got, &form, sizeof form), 0) << sd << " " << bound << " " << x;
        }
}

}  // namespace
