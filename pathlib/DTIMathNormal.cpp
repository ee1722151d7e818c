/*
 * Computes the normal distribution function and its inverses. cdfnor checks its arguments and then
 * solves for the quantity that which selects: the probabilities come straight from cumnor, the
 * other three from the standard deviate that dinvnr finds. dinvnr takes a starting value from
 * stvaln and refines it by Newton steps on cumnor. Both tails, p and q, are carried side by side
 * so that a small one keeps its precision. Arguments go by pointer, and the static tables are
 * constant, so calls share no changing state.
 */
#include "DTIMathNormal.h"

#include <cfloat>
#include <cmath>
#include <utility>

// Truncates towards zero, so negative and positive arguments split alike in cumnor.
double fifdint(double a) { return std::trunc(a); }

int ipmpar(const int* i) {
  // Entry 0 is filler that lets the 1-based index be used directly.
  static const int imach[11] = {0, 2, 31, 2147483647, 2, 24, -125, 128, 53, -1021, 1024};
  return (*i >= 1 && *i <= 10) ? imach[*i] : 0;
}

double dpmpar(const int* i) {
  switch (*i) {
    case 1: return DBL_EPSILON;  // 2^-52
    case 2: return DBL_MIN;
    case 3: return DBL_MAX;
    default: return 0.0;
  }
}

// Horner's scheme with a[0] as the constant term: for n = 3 it forms a[0] + x (a[1] + x a[2]). An
// empty polynomial gives 0.
double eval_pol(const double a[], const int* n, const double* x) {
  if (*n <= 0) return 0.0;
  double term = a[*n - 1];
  for (int i = *n - 2; i >= 0; --i) term = a[i] + term * *x;
  return term;
}

// Writes the lower tail to result and the upper tail to ccum, using one of three rational
// approximations chosen by |x|. In the two outer ranges the small tail is computed directly and
// the large one as 1 minus it, since the opposite order would lose the small tail's digits.
void cumnor(const double* arg, double* result, double* ccum) {
  static const double a[5] = {2.2352520354606839287e00, 1.6102823106855587881e02,
                              1.0676894854603709582e03, 1.8154981253343561249e04,
                              6.5682337918207449113e-2};
  static const double b[4] = {4.7202581904688241870e01, 9.7609855173777669322e02,
                              1.0260932208618978205e04, 4.5507789335026729956e04};
  static const double c[9] = {3.9894151208813466764e-1, 8.8831497943883759412e00,
                              9.3506656132177855979e01, 5.9727027639480026226e02,
                              2.4945375852903726711e03, 6.8481904505362823326e03,
                              1.1602651437647350124e04, 9.8427148383839780218e03,
                              1.0765576773720192317e-8};
  static const double d[8] = {2.2266688044328115691e01, 2.3538790178262499861e02,
                              1.5193775994075548050e03, 6.4855582982667607550e03,
                              1.8615571640885098091e04, 3.4900952721145977266e04,
                              3.8912003286093271411e04, 1.9685429676859990727e04};
  static const double p[6] = {2.1589853405795699e-1, 1.274011611602473639e-1,
                              2.2235277870649807e-2, 1.421619193227893466e-3,
                              2.9112874951168792e-5, 2.307344176494017303e-2};
  static const double q[5] = {1.28426009614491121e00, 4.68238212480865118e-1,
                              6.59881378689285515e-2, 3.78239633202758244e-3,
                              7.29751555083966205e-5};
  const double half = 0.5, one = 1.0, sixten = 16.0, thrsh = 0.66291, root32 = 5.656854248;
  const double sqrpi = 3.98942280401432677939946059934e-1;
  const int k1 = 1, k2 = 2;
  const double eps = dpmpar(&k1) * 0.5;
  const double min = dpmpar(&k2);

  const double x = *arg;
  const double y = std::fabs(x);
  double res, cc;
  if (y <= thrsh) {
    // |x| <= 0.66291
    const double xsq = y > eps ? x * x : 0.0;
    double xnum = a[4] * xsq, xden = xsq;
    for (int i = 0; i < 3; ++i) {
      xnum = (xnum + a[i]) * xsq;
      xden = (xden + b[i]) * xsq;
    }
    // temp has the sign of x, so both tails come out right here without the swap that the other
    // branches need.
    const double temp = x * (xnum + a[3]) / (xden + b[3]);
    res = half + temp;
    cc = half - temp;
  } else if (y <= root32) {
    // 0.66291 < |x| <= sqrt(32)
    double xnum = c[8] * y, xden = y;
    for (int i = 0; i < 7; ++i) {
      xnum = (xnum + c[i]) * y;
      xden = (xden + d[i]) * y;
    }
    res = (xnum + c[7]) / (xden + d[7]);
    // Splits y^2 so that the large part of the exponent is exact: xsq is y cut to sixteenths and
    // del the rest. For y = 1.3, xsq = 1.25 and del = 0.05 * 2.55 = 0.1275, which add up to 1.5625
    // + 0.1275 = 1.69. Squaring y directly would put its rounding error into the exponential.
    const double xsq = fifdint(y * sixten) / sixten;
    const double del = (y - xsq) * (y + xsq);
    res = std::exp(-(xsq * xsq * half)) * std::exp(-(del * half)) * res;
    cc = one - res;
    // res was computed from |x| as the tail beyond it. That is the lower tail for negative x, so a
    // positive x exchanges the two.
    if (x > 0.0) std::swap(res, cc);
  } else {
    // |x| > sqrt(32)
    const double xsq0 = one / (x * x);
    double xnum = p[5] * xsq0, xden = xsq0;
    for (int i = 0; i < 4; ++i) {
      xnum = (xnum + p[i]) * xsq0;
      xden = (xden + q[i]) * xsq0;
    }
    res = xsq0 * (xnum + p[4]) / (xden + q[4]);
    res = (sqrpi - res) / y;
    const double xsq = fifdint(x * sixten) / sixten;
    const double del = (x - xsq) * (x + xsq);
    res = std::exp(-(xsq * xsq * half)) * std::exp(-(del * half)) * res;
    cc = one - res;
    if (x > 0.0) std::swap(res, cc);
  }
  // A tail below the smallest normal double is returned as exactly 0.
  if (res < min) res = 0.0;
  if (cc < min) cc = 0.0;
  *result = res;
  *ccum = cc;
}

double stvaln(const double* p) {
  static const double xden[5] = {0.993484626060e-1, 0.588581570495e0, 0.531103462366e0,
                                 0.103537752850e0, 0.38560700634e-2};
  static const double xnum[5] = {-0.322232431088e0, -1.000000000000e0, -0.342242088547e0,
                                 -0.204231210245e-1, -0.453642210148e-4};
  const int five = 5;
  double sign, z;
  // Works on the smaller tail and restores the side through sign. p must lie strictly between 0
  // and 1, or the logarithm is not finite.
  if (*p <= 0.5) {
    sign = -1.0;
    z = *p;
  } else {
    sign = 1.0;
    z = 1.0 - *p;
  }
  const double y = std::sqrt(-(2.0 * std::log(z)));
  const double value = y + eval_pol(xnum, &five, &y) / eval_pol(xden, &five, &y);
  return sign * value;
}

double dinvnr(const double* p, const double* q) {
  const int maxit = 100;
  const double eps = 1.0e-13, r2pi = 0.3989422804014326, nhalf = -0.5;
  const bool qporq = *p <= *q;
  // Solves for the smaller tail, where cumnor keeps its relative precision, and flips the sign if
  // that was q. For p = 0.975 and q = 0.025 it finds about -1.96 and returns 1.96.
  const double pp = qporq ? *p : *q;
  const double strtx = stvaln(&pp);
  double xcur = strtx;
  for (int i = 0; i < maxit; ++i) {
    double cum, ccum;
    cumnor(&xcur, &cum, &ccum);
    // Newton step: the error in the probability divided by the normal density, which is the
    // derivative of cum.
    const double dx = (cum - pp) / (r2pi * std::exp(nhalf * xcur * xcur));
    xcur -= dx;
    if (std::fabs(dx / xcur) < eps) return qporq ? xcur : -xcur;
  }
  // Without convergence in 100 steps the starting approximation is returned, with no sign of it to
  // the caller.
  return qporq ? strtx : -strtx;
}

void cdfnor(int* which, double* p, double* q, double* x, double* mean, double* sd, int* status,
            double* bound) {
  const int one = 1;
  *status = 0;
  *bound = 0.0;
  // A negative status is minus the position of the bad argument (sd is the sixth, hence -6), and
  // bound is the limit it broke. Status 3 means that p and q do not add up to 1. On an error the
  // requested output is not written.
  if (*which < 1 || *which > 4) {
    *bound = *which < 1 ? 1.0 : 4.0;
    *status = -1;
    return;
  }
  if (*which != 1) {
    // The negated form also rejects NaN.
    if (!(*p > 0.0 && *p <= 1.0)) {
      *bound = *p > 0.0 ? 1.0 : 0.0;
      *status = -2;
      return;
    }
    if (!(*q > 0.0 && *q <= 1.0)) {
      *bound = *q > 0.0 ? 1.0 : 0.0;
      *status = -3;
      return;
    }
    const double pq = *p + *q;
    // Subtracting 0.5 twice instead of 1 is a guard for the rounding of the sum; the tolerance is
    // three machine epsilons.
    if (std::fabs(pq - 0.5 - 0.5) > 3.0 * dpmpar(&one)) {
      *bound = pq < 0.0 ? 0.0 : 1.0;
      *status = 3;
      return;
    }
  }
  // For which = 4 sd is the output, so its incoming value is not checked.
  if (*which != 4 && !(*sd > 0.0)) {
    *bound = 0.0;
    *status = -6;
    return;
  }
  switch (*which) {
    case 1: {
      const double z = (*x - *mean) / *sd;
      cumnor(&z, p, q);
      break;
    }
    // The last three cases rearrange x = mean + sd * z, with z the deviate whose lower tail is p.
    case 2: *x = *sd * dinvnr(p, q) + *mean; break;
    case 3: *mean = *x - *sd * dinvnr(p, q); break;
    case 4: *sd = (*x - *mean) / dinvnr(p, q); break;
    default: break;
  }
}
