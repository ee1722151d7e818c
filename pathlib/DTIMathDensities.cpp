// Densities on the sphere and the special functions behind them.
#include "DTIMath.h"

#include "DTIMathNormal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kFourPi = 12.566370614359172;
// (2j - 1)!! for j = 0..8, with (-1)!! = 1: the most terms modes 2 and 3 use.
constexpr int kMaxAsymptoticTerms = 8;
// Indexed by j, not by the odd factor: entry 4 is 7!! = 1 * 3 * 5 * 7 = 105. The asymptotic loops
// read up to entry kMaxAsymptoticTerms, so raising that limit needs more entries here.
constexpr double kDoubleFactorial[kMaxAsymptoticTerms + 1] = {1,     1,      3,      15,     105,
                                                             945,   10395,  135135, 2027025};

// Small direct-mapped memo tables. The normaliser and 1F1 depend only on the
// voxel's concentrations, and trackers and scorers revisit the same voxels
// many times; a hit returns the very bits a fresh computation would.
template <int Keys, class Value = double>
class MemoTable {
 public:
  // The key is compared by its bytes, so 0.0 and -0.0 are different keys and a NaN matches the
  // same NaN. On a miss value is left untouched.
  bool find(const double (&key)[Keys], Value& value) const {
    const Entry& e = m_entries[slot(key)];
    if (!e.used || std::memcmp(e.key, key, sizeof(e.key)) != 0) return false;
    value = e.value;
    return true;
  }
  // Overwrites whatever key held the slot. There is no probing: a collision costs a recomputation
  // and cannot give a wrong value, because find() checks the whole key.
  void store(const double (&key)[Keys], const Value& value) {
    Entry& e = m_entries[slot(key)];
    std::memcpy(e.key, key, sizeof(e.key));
    e.value = value;
    e.used = true;
  }

 private:
  static constexpr std::size_t kSize = 4096;
  struct Entry {
    double key[Keys];
    Value value;
    bool used = false;
  };
  // Simple concentrations such as -2.0 or -8.5 have zeros in their low mantissa bits, and the
  // remainder by 4096 looks at the low 12 bits alone. The multiply and the shift by 31 bring the
  // high bits down into them.
  static std::size_t slot(const double (&key)[Keys]) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < Keys; ++i) {
      std::uint64_t bits;
      std::memcpy(&bits, &key[i], sizeof(bits));
      h = (h ^ bits) * 0xBF58476D1CE4E5B9ull;
      h ^= h >> 31;
    }
    return static_cast<std::size_t>(h % kSize);
  }
  std::array<Entry, kSize> m_entries{};
};

// One table per thread, so lookups need no lock.
MemoTable<2>& normFB5Memo() {
  thread_local MemoTable<2> table;
  return table;
}
MemoTable<4>& hyperMemo() {
  thread_local MemoTable<4> table;
  return table;
}

// First j (2..100) with j > a and a^j/j!/e^a < 1e-6; -1 when there is none.
int powerSeriesTermCount(double a) {
  // Starts at a^1/1!, so the first pass (j = 2) holds a^2/2!. The terms grow until j passes a,
  // hence the j > a test. For a = 1 the term 1/9!/e is 1.01e-6, just too large, and 10 is
  // returned. For a = 0 the answer is 2; from a = 100 up, or for NaN, it is -1.
  double t = a;
  const double ea = std::exp(a);
  for (int j = 2; j <= 100; ++j) {
    t = t * a / j;
    if (j > a && t / ea < 1e-6) return j;
  }
  return -1;
}

void writeDerivatives(double* d1, double* d2, double a, double b, double c0, double c1, double c2,
                      double c3) {
  if (d1) {
    d1[0] = a;
    d1[1] = b;
  }
  if (d2) {
    d2[0] = c0;
    d2[1] = c1;
    d2[2] = c2;
    d2[3] = c3;
  }
}

// Mode 1: the power series. +infinity when a term count cannot be found.
double bingcSeries(double k1, double k2, double* d1, double* d2, int* nterms) {
  // With x1^2 = 1 - x2^2 - x3^2 the exponent becomes k1 + G x2^2 + A x3^2. Since k1 <= k2 <= 0
  // both A and G are non-negative, so the series has no negative terms and no cancellation; the
  // factor exp(k1) is put back at the return.
  double A = -k1;
  double G = k2 - k1;
  const int countA = powerSeriesTermCount(A);
  if (countA < 0) {
    std::cerr << "k1: " << k1 << " k2: " << k2 << std::endl
              << "L61: Normalization constant couldn't converge" << std::endl;
    return kInf;
  }
  const int countG = powerSeriesTermCount(G);
  if (countG < 0) {
    std::cerr << "L63: Normalization constant couldn't converge" << std::endl;
    return kInf;
  }
  if (nterms) *nterms = std::max(countA, countG);
  // The derivative sums divide by A and G, which are 0 for k1 = 0 and for k1 = k2. The floor keeps
  // those quotients finite.
  if (A < 1e-15) A = 1e-15;
  if (G < 1e-15) G = 1e-15;

  // Derivative sums only when asked for: the normaliser alone needs S.
  const bool derivatives = d1 || d2;
  double S = 0, F = 0, I = 0, J = 0, V = 0, W = 0;
  double rowStart = 12.566370616;  // T(0, 0)
  for (int l = 0; l <= countA; ++l) {
    // Steps from T(l-1, 0) to T(l, 0). For l = 1 the factor is A * 0.5 / 1.5 = A/3, the mean of A
    // x3^2 over the sphere.
    if (l > 0) rowStart = rowStart * A * (l - 0.5) / ((l + 0.5) * l);
    double T = rowStart;
    double P = T;
    if (derivatives) {
      F += l * T / A;
      I += l * (l - 1) * T / (A * A);
    }
    for (int m = 1; m <= countG; ++m) {
      T = T * G * (m - 0.5) / ((l + m + 0.5) * m);
      P += T;
      if (derivatives) {
        F += l * T / A;
        I += l * (l - 1) * T / (A * A);
        J += m * T / G;
        V += l * m * T / (A * G);
        W += m * (m - 1) * T / (G * G);
      }
      if (m >= 2 && T < 1e-16) break;
    }
    S += P;
    if (l >= 2 && P < 1e-16) break;
  }
  if (!derivatives) return std::exp(k1) * S;
  // Quotients turn derivatives of S into those of log S. The chain rule then goes from (A, G) back
  // to (k1, k2): k1 enters both A and G with a minus sign and adds 1 through exp(k1), while k2
  // enters G alone.
  const double fs = F / S, js = J / S;
  const double cross = V / S - F * J / (S * S);
  const double d23 = W / S - js * js;
  writeDerivatives(d1, d2, 1.0 - (F + J) / S, js, (I / S - fs * fs) + 2.0 * cross + d23,
                   -cross - d23, -cross - d23, d23);
  return std::exp(k1) * S;
}

// Mode 2: k1 large.
double bingcLargeK1(double k1, double k2, double* d1, double* d2, int nterms) {
  const double I = -2.0 * k1 + k2;
  if (I <= 0.001) {
    writeDerivatives(d1, d2, 3, 1, 1, 0, 0, 1);
    return 15.74960995;
  }
  const double E = -k2 / 2.0;
  // bstrs0 takes its argument as the square of half the Bessel argument, so this is exp(-E) I0(E).
  const double B0 = DTIMath::bstrs0(E * E / 4.0);
  double r[9];
  r[8] = DTIMath::besrat(8, E, 1e-6);
  // r[nu] is I(nu+1)(E) / I(nu)(E). The recurrence runs from the top order down because errors
  // shrink in that direction and grow in the other.
  for (int nu = 8; nu >= 1; --nu) r[nu - 1] = E / (2.0 * nu + E * r[nu]);
  if (r[0] < 1e-15) r[0] = 0;
  double a[10];
  a[0] = 1;
  for (int nu = 1; nu <= 9; ++nu) {
    // The product of ratios makes a[nu] = I(nu)(E) / I0(E), the mean of cos(nu theta) under the
    // weight exp(E cos theta). Order 9 is needed because R below reads a[i + 1] with i up to 8.
    a[nu] = a[nu - 1] * r[nu - 1];
    if (a[nu] < 1e-15) a[nu] = 0;
  }
  // c[j][i]: coefficient of cos(i theta) in cos^j theta.
  double c[kMaxAsymptoticTerms + 1][kMaxAsymptoticTerms + 2] = {};
  c[1][1] = 1;
  c[2][0] = 0.5;
  c[2][2] = 0.5;
  for (int j = 3; j <= kMaxAsymptoticTerms; ++j) {
    // cos times cos(i theta) splits half to i - 1 and half to i + 1, but the constant term goes
    // whole to i = 1. Row 3 becomes 0, 0.75, 0, 0.25, that is cos^3 = 0.75 cos + 0.25 cos 3theta.
    // The spare last column lets i = j read a zero at i + 1.
    c[j][0] = 0.5 * c[j - 1][1];
    c[j][1] = c[j - 1][0] + 0.5 * c[j - 1][2];
    for (int i = 2; i <= j; ++i) c[j][i] = 0.5 * (c[j - 1][i - 1] + c[j - 1][i + 1]);
  }
  double o = 1, jtSum = 0, hSum = 0;
  double power = 1, jFactorial = 1;
  for (int j = 1; j <= nterms; ++j) {
    double N = 0, R = 0;
    for (int i = 0; i <= j; ++i) {
      // N becomes the mean of cos^j theta and R that of cos^(j+1) theta, both under the weight of
      // a[]. For i = 0 the lower neighbour is order 1 again, since cos(-theta) = cos(theta).
      N += c[j][i] * a[i];
      R += c[j][i] * ((i == 0 ? a[1] : a[i - 1]) + a[i + 1]) / 2.0;
    }
    power *= -E / I;
    jFactorial *= j;
    const double T = power / jFactorial;
    const double t = kDoubleFactorial[j] * N * T;
    o += t;
    jtSum += j * t;
    hSum += kDoubleFactorial[j] * (j * N * T / E + T * R);
    if (std::fabs(t) / o < 1e-15) break;
  }
  const double Q = -jtSum / I;
  const double h = a[1] + hSum;
  const double common = -0.5 / I + Q / o;
  writeDerivatives(d1, d2, -2.0 * common, -0.5 * (h / o - 1.0) + common, 1.0 / (2.0 * k1 * k1), 0,
                   0, (0.5 * a[2] + 0.5 - a[1] * a[1]) / 4.0);
  return 15.74960995 * B0 * o / std::sqrt(I);
}

// Mode 3: both concentrations large.
double bingcLargeBoth(double k1, double k2, double* d1, double* d2, int nterms) {
  const double D = -2.0 * k2;
  const double rho = k2 / k1;
  // Avoids dividing by D when k2 is 0. The two-argument normFB5 chooses this mode for k2 < -8.5,
  // so D is above 17 there.
  if (D == 0) {
    writeDerivatives(d1, d2, 1, 1, 1, 0, 0, 1);
    return 1;
  }
  double S = 1, g = 1, B = 0, jaSum = 0;
  double binom[kMaxAsymptoticTerms + 1] = {1};
  for (int j = 1; j <= nterms; ++j) {
    g = g * (j - 0.5) / (j * D);
    // Runs from high J to low so that binom[J - 1] still belongs to the previous row: {1, 1}
    // becomes {1, 2, 1}. An upward loop would add updated entries.
    for (int J = j; J >= 1; --J) binom[J] = binom[J] + binom[J - 1];  // row j of Pascal's triangle
    double C = 0, dC = 0, rhoJ = 1, rhoJm1 = 0;  // rho^J and rho^(J-1)
    for (int J = 0; J <= j; ++J) {
      const double coeff = binom[J] * kDoubleFactorial[J] * kDoubleFactorial[j - J];
      // C is a polynomial in rho and dC its derivative. For j = 1, C = 1 + rho and g = 0.5 / D, so
      // the first correction to S is (1 + rho) / (2 D).
      C += coeff * rhoJ;
      if (J > 0) dC += coeff * J * rhoJm1;
      rhoJm1 = rhoJ;
      rhoJ *= rho;
    }
    const double A = g * C;
    S += A;
    B += g * dC;
    jaSum += j * A;
    if (std::fabs(A) / S < 1e-10) break;
  }
  // Term j varies as D^-j, so its derivative by D is -j A / D; v is the sum of these.
  const double v = -jaSum / D;
  const double K = 0.5 / rho + B / S;
  // The second derivatives are the leading ones alone: the integral behaves like 1 / sqrt(k1 k2),
  // whose logarithm has 1 / (2 k1^2) and 1 / (2 k2^2) on the diagonal and nothing off it.
  writeDerivatives(d1, d2, -k2 * K / (k1 * k1), K / k1 - 2.0 * (-1.0 / D + v / S),
                   1.0 / (2.0 * k1 * k1), 0, 0, 1.0 / (2.0 * k2 * k2));
  return (2.0 / D) * std::sqrt(rho) * 6.283185308 * S;
}

struct HyperResult {
  double value;
  bool quiet;  // no message printed: safe to remember
};

// Closed form for a == b, power series for |x| < 28, and beyond that the asymptotic series for the
// sign of x. The branches that print a message clear quiet, so hyper1F1 does not store their
// result and the message comes again on the next call.
HyperResult hyper1F1Compute(double a, double b, double x, double tol) {
  const double e = 0.1 * tol;
  const double kAsymptotic = 28;
  const int kMaxTerms = 100000;
  if (a == b) return {std::exp(x), true};
  if (b <= 0.0) {
    std::cerr << "hyper1F1: b <= 0.0, 0 returned" << std::endl;
    return {0.0, false};
  }
  if (std::fabs(x) < kAsymptotic) {
    if (e >= 10) return {1.0, true};
    double sum = 1, term = 1;
    for (int n = 0; n < kMaxTerms; ++n) {
      // Ratio of successive terms. For a = 0.5, b = 1.5, x = 1 the terms run 1, 1/3, 0.1, and so
      // on.
      term *= (a + n) / (b + n) * x / (n + 1);
      sum += term;
      // Written as a negation so that a NaN ends the loop at once instead of running through all
      // 100000 terms.
      if (!(std::fabs(term / sum) > e)) break;
    }
    return {sum, true};
  }
  // Asymptotic series; they diverge eventually, so stop at the first term that grows.
  auto asymptoticSum = [&](auto nextFactor, bool& quiet) {
    if (e >= 10) return 1.0;
    double s = 1, t = 1, previous = 100;
    for (int n = 1; n <= kMaxTerms; ++n) {
      t *= nextFactor(n);
      s += t;
      // The growing term has already been added to s when the loop stops. For n = 1 the comparison
      // is with the starting value 100.
      if (std::fabs(t) > previous) {
        std::cerr << "Series diverging after " << n << " terms" << std::endl;
        quiet = false;
        break;
      }
      previous = std::fabs(t);
      if (!(std::fabs(t / s) > e)) break;
    }
    return s;
  };
  bool quiet = true;
  if (x >= kAsymptotic) {
    // The prefactor divides by Gamma(a) through gammln, which needs a positive argument; the a >=
    // b test further down does the same for Gamma(b - a).
    if (a <= 0.0) {
      std::cerr << "a <= 0.0 and x >= " << kAsymptotic << ". 0 returned" << std::endl;
      return {0.0, false};
    }
    const double s = asymptoticSum([&](int n) { return (b - a + n - 1) * (n - a) / (n * x); }, quiet);
    const double value = std::exp(DTIMath::gammln(b) - DTIMath::gammln(a)) * std::exp(x) *
                         std::pow(x, a - b) * s;
    return {value, quiet};
  }
  if (a >= b) {
    std::cerr << "b <= a, x <= -" << kAsymptotic << ". 0 returned" << std::endl;
    return {0.0, false};
  }
  const double y = -x;
  const double s = asymptoticSum([&](int n) { return (a + n - 1) * (a - b + n) / (n * y); }, quiet);
  const double value = std::exp(DTIMath::gammln(b) - DTIMath::gammln(b - a)) * std::pow(y, -a) * s;
  return {value, quiet};
}

const std::array<double, 100>& factorialTable() {
  // Built on first use and shared by all threads; C++ guarantees that a function's static is
  // initialised once.
  static const std::array<double, 100> table = [] {
    std::array<double, 100> t{};
    t[0] = 1;
    for (int i = 1; i < 100; ++i) t[i] = t[i - 1] * i;
    return t;
  }();
  return table;
}

}  // namespace

// ---------------------------------------------------------------------------

double DTIMath::normFB5(double k1, double k2, double* d1, double* d2, int mode, int* nterms) {
  // Illegal concentrations give 0 with no message here; the two-argument form prints one. The
  // expansions below rely on k1 <= k2 <= 0.
  if (k1 > k2 || k2 > 0) return 0;
  // Caps the caller's limit at what the coefficient tables hold. Mode 1 ignores it and uses nterms
  // for output.
  const int limit = nterms ? std::min(*nterms, kMaxAsymptoticTerms) : kMaxAsymptoticTerms;
  switch (mode) {
    case 1: return bingcSeries(k1, k2, d1, d2, nterms);
    case 2: return bingcLargeK1(k1, k2, d1, d2, limit);
    case 3: return bingcLargeBoth(k1, k2, d1, d2, limit);
    default:
      std::cerr << "INVALID MODE IN BINGC" << std::endl;
      return 0;
  }
}

double DTIMath::normFB5(double k1, double k2) {
  if (k2 > 0 || k1 > k2) {
    std::cerr << "Illegal concentration parameters {k1, k2} = {" << k1 << ", " << k2 << "}"
              << std::endl;
    return 0;
  }
  const double key[2] = {k1, k2};
  double value;
  if (normFB5Memo().find(key, value)) return value;
  // Examples: (-5, -2) takes the series, (-30, -5) mode 2 since the ratio is 6, and (-30, -10)
  // mode 3. (-12, -8) stays with the series because its ratio is 1.5.
  int mode = 1;
  if (k2 < -8.5)
    mode = 3;
  else if (k1 <= -10 && k1 / k2 >= 2)
    mode = 2;
  int nterms = kMaxAsymptoticTerms;
  value = normFB5(k1, k2, nullptr, nullptr, mode, &nterms) / kFourPi;
  // Infinite and NaN results are not remembered, so a series that fails prints its message on each
  // call.
  if (std::isfinite(value)) normFB5Memo().store(key, value);
  return value;
}

double DTIMath::logFB5PDF(const Vector3<float>& x, const Vector3<float>& e1,
                          const Vector3<float>& e2, double k1, double k2) {
  const double c = normFB5(k1, k2);
  const double logC = std::log(c);
  if (k1 > 0 || k2 > 0) {
    std::cerr << "FB5 distribution calculation error k1= " << k1 << " k2= " << k2 << std::endl;
    return 0;
  }
  // A normaliser of 0 (illegal concentrations) or NaN has no density: the
  // direction is forbidden rather than infinitely likely.
  if (!(c > 0)) return -kInf;
  // An infinite normaliser passes the test above; its logarithm is +infinity, and subtracting that
  // gives -infinity.
  return logFB5PDF(x, e1, e2, k1, k2, logC);
}

double DTIMath::logFB5PDF(const Vector3<float>& x, const Vector3<float>& e1,
                          const Vector3<float>& e2, double k1, double k2, double logC) {
  if (k1 > 0 || k2 > 0) {
    std::cerr << "FB5 distribution calculation error k1= " << k1 << " k2= " << k2 << std::endl;
    return 0;
  }
  // A logC of -infinity stands for a normaliser of 0; subtracting it would make the density
  // +infinity.
  if (std::isnan(logC) || logC == -kInf) return -kInf;
  const float d1 = x.dot(e1);
  const float d2 = x.dot(e2);
  return k1 * d1 * d1 + k2 * d2 * d2 - logC;
}

double DTIMath::logWatsonPDF(double c, double k) {
  // 1F1(1/2; 3/2; k) is the mean of exp(k c^2) over the sphere, so the density is relative to the
  // uniform one: k = 0 gives 0 for every direction. normFB5 has the same convention through its
  // division by 4pi.
  return k * c * c - std::log(hyper1F1(0.5, 1.5, k, 1e-9));
}

double DTIMath::logUPSpherePDF(double c, double k) {
  // Both sides meet at c = 0, where the Watson exponent is 0 as well.
  const double watson = c > 0 ? k * c * c : 0.0;
  return watson - std::log(hyper1F1(0.5, 1.5, k, 1e-9));
}

double DTIMath::hyper1F1(double a, double b, double x, double tol) {
  // tol is part of the key, so a value computed loosely is not returned to a caller asking for a
  // tighter one.
  const double key[4] = {a, b, x, tol};
  double value;
  if (hyperMemo().find(key, value)) return value;
  const HyperResult r = hyper1F1Compute(a, b, x, tol);
  if (r.quiet) hyperMemo().store(key, r.value);
  return r.value;
}

double DTIMath::gammln(double x) {
  static const double cof[6] = {76.18009172947146,     -86.50532032941678,
                                24.01409824083091,     -1.231739572450155,
                                0.001208650973866179, -5.395239384953e-06};
  double ser = 1.000000000190015;
  double y = x;
  // y is raised before each division, so the denominators are x + 1 to x + 6. Needs x > 0. The
  // later division by x turns Gamma(x + 1) into Gamma(x).
  for (double c : cof) ser += c / ++y;
  const double tmp = x + 5.5;
  return std::log(2.5066282746310007 * ser / x) - (tmp - (x + 0.5) * std::log(tmp));
}

double DTIMath::besrat(double nu, double x, double tol) {
  if (x == 0) return 0;  // I(nu+1)(0)/I(nu)(0)
  auto lowerBound = [x](double mu) {
    return x / (mu + 0.5 + std::sqrt((mu + 1.5) * (mu + 1.5) + x * x));
  };
  double a[20];
  a[0] = lowerBound(nu);
  double r = a[0];
  for (int m = 1; m <= 19; ++m) {
    // Each pass starts from a bound one order higher and carries it down to order nu, refining
    // with the previous pass's estimates kept in a[]. The 20 entries match the 19 passes.
    r = lowerBound(nu + m);
    for (int k = 1; k <= m; ++k) {
      const double t = r / a[k - 1];
      a[k - 1] = r;
      const double u = nu + m - k + 1;
      r = x / (u + std::sqrt(t * x * x + u * u));
    }
    a[m] = r;
    // a[m - 1] now estimates the ratio at order nu + 1. The Bessel recurrence turns it into one at
    // nu, and the loop ends when that agrees with r.
    if (std::fabs(x / (x * a[m - 1] + 2.0 * (nu + 1.0)) - r) / r < tol) break;
  }
  return r;
}

double DTIMath::bstrs0(double x) {
  const double c = std::sqrt(4.0 * x);
  // x < 100 means c < 20, where the power series in x is used. Above that the asymptotic series
  // starts with 1 / (8 c), at most 1/160, and already includes the exp(-c) scaling, so nothing
  // large has to be formed.
  if (x < 100) {
    double term = 1, sum = 1;
    for (int j = 1; j < 200; ++j) {
      term *= x / (static_cast<double>(j) * j);
      const double next = sum + term;
      if (next == sum) break;
      sum = next;
    }
    return std::exp(-c) * sum;
  }
  double f = 1, sum = 1;
  for (int j = 1; j < 40; ++j) {
    f *= (2.0 * j - 1) * (2.0 * j - 1) / (8.0 * c * j);
    const double next = sum + f;
    if (next == sum) break;
    sum = next;
  }
  return sum / std::sqrt(2.0 * M_PI * c);
}

namespace {
// The normal's mass below a bound, with the two logarithms the log density
// takes: the head -log(sqrt(2 pi)) - log(sd) and log(P - 1/2). The samplers'
// priors and likelihoods ask for a handful of deviations (the smoothness, a
// voxel's linearity) again and again, and the series behind P is the
// costliest part of a density.
struct NormalTruncation {
  double P = 0, head = 0, logMass = 0;
};

// The reference is to a per-thread object that the next call on the same thread overwrites, so
// read it or copy it before calling again.
const NormalTruncation& normalTruncation(double bound, double mean, double sd) {
  thread_local MemoTable<3, NormalTruncation> table;
  thread_local NormalTruncation found;
  const double key[3] = {bound, mean, sd};
  if (table.find(key, found)) return found;
  int which = 1, status = 0;
  double p = 0, q = 0, x = bound, m = mean, s = sd, b = 0;
  cdfnor(&which, &p, &q, &x, &m, &s, &status, &b);
  found.P = p;
  found.head = -0.9189385332046727 - std::log(sd);
  // Needs bound > mean: P - 1/2 is the mass between the mean and the bound, and is 0 when they
  // coincide.
  found.logMass = std::log(p - 0.5);
  table.store(key, found);
  return found;
}
}  // namespace

double DTIMath::normPDF(double x, double mean, double sd, double bound) {
  const double P = normalTruncation(bound, mean, sd).P;
  const double z = x - mean;
  // Dividing by the mass between mean and bound makes the density integrate to 1 there. With bound
  // = mean + sd, P is about 0.841 and the density rises by a factor of about 2.93. x itself is not
  // tested against the range.
  return 0.3989422804014327 / sd * std::exp(-(z * z) / (2 * sd * sd)) / (P - 0.5);
}

double DTIMath::lognormPDF(double x, double mean, double sd, double bound) {
  const NormalTruncation& t = normalTruncation(bound, mean, sd);
  const double z = x - mean;
  // Working in logarithms keeps a finite value far from the mean, where the exponential in normPDF
  // would underflow to 0.
  return t.head - z * z / (2 * sd * sd) - t.logMass;
}

double DTIMath::getStdParker(double cl) {
  // The clamp bounds the result: cl = 0 gives 0.9541, and any cl from 0.88 up gives about 0.053.
  cl = std::min(std::max(cl, 0.0), 0.88);
  return std::exp(-1.9567 * cl) * 1.0978 - 0.1437;
}

double DTIMath::normCWatson(double k) { return k / (M_PI * std::exp(k)); }

double DTIMath::factorial(int n) {
  if (n < 0) return std::numeric_limits<double>::quiet_NaN();
  if (n >= 100) return factorial_compute(n);
  return factorialTable()[n];
}

double DTIMath::nchoosek(int n, int k) {
  if (n < 0) return std::numeric_limits<double>::quiet_NaN();
  // Tested before the factorials, since a negative n - k or k would give NaN instead of 0.
  if (k < 0 || k > n) return 0;
  return factorial(n) / (factorial(n - k) * factorial(k));
}

double factorial_compute(int n) {
  // Multiplies in the same order as the table, so the two agree where they meet. 170! is the last
  // finite double; from n = 171 the product is +infinity.
  double f = 1;
  for (int i = 2; i <= n; ++i) f *= i;
  return f;
}
