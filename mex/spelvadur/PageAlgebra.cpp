#include "PageAlgebra.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "LapackRoutines.h"
#include "MexError.h"
#include "PageCommands.h"

namespace kelvane::mex {

namespace {

using lapack::Int;

Int lapackInt(std::size_t n) {
  if (n > static_cast<std::size_t>(std::numeric_limits<Int>::max()))
    throw Error("Array dimensions beyond the range of the LAPACK and BLAS integers.");
  return static_cast<Int>(n);
}

void checkInfo(const char* routine, Int info) {
  if (info < 0) throw Error("Internal error: Illegal %s call, problem in arg %i", routine, static_cast<int>(-info));
}

// The optimal work size a routine reports for lwork = -1, at least `minimum`.
Int queriedWork(double reported, Int minimum) {
  const double cap = static_cast<double>(std::numeric_limits<Int>::max());
  return std::max(minimum, static_cast<Int>(std::min(reported, cap)));
}

// The LU step of inv and backslash: the 1-norm of a page, its LU factors in
// place, the singularity warning, then the condition warning when dgecon's
// estimate of the reciprocal condition number is below eps.
class LuStep {
 public:
  LuStep(std::size_t n, double eps) : m_n(lapackInt(n)), m_eps(eps), m_pivots(n), m_work(4 * n), m_iwork(n) {}

  // False, after the warning, when the factor is singular.
  bool factor(double* page, Reporter& reporter) {
    m_anorm = lapack::dlange('1', m_n, m_n, page, m_n, m_work.data());
    const Int info = lapack::dgetrf(m_n, m_n, page, m_n, m_pivots.data());
    checkInfo("DGETRF", info);
    if (info > 0) reporter.warn("Matrix is singular to working precision");
    return info == 0;
  }

  // The condition warning of the factor just made. dgecon estimates the
  // inverse's 1-norm from below (as |A^-1 y| for some |y| = 1), so when the
  // exact inverse is at hand and the matrix is far from the threshold its
  // estimate cannot fall below eps: dgecon, whose cost dominates small pages,
  // is then left out with the same outcome.
  void checkCondition(const double* factor, const double* inverse, Reporter& reporter) {
    if (inverse && std::isfinite(m_anorm)) {
      const double inverseNorm = lapack::dlange('1', m_n, m_n, inverse, m_n, m_work.data());
      if (std::isfinite(inverseNorm) && m_anorm * inverseNorm * kMargin * m_eps <= 1) return;
    }
    // A NaN or infinite norm has no estimate (newer LAPACKs refuse it).
    double rcond = 0;
    if (std::isfinite(m_anorm))
      checkInfo("DGECON", lapack::dgecon('1', m_n, factor, m_n, m_anorm, &rcond, m_work.data(), m_iwork.data()));
    if (rcond < m_eps) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "Matrix is close to singular or badly scaled.\n         Results may be inaccurate. RCOND = %e.",
                    rcond);
      reporter.warn(text);
    }
  }

  const Int* pivots() const { return m_pivots.data(); }

 private:
  // How far above eps an exact reciprocal condition number must lie for the
  // estimate to be left out: rounding in either cannot bridge it.
  static constexpr double kMargin = 1e6;

  Int m_n;
  double m_eps;
  double m_anorm = 0;
  std::vector<Int> m_pivots;
  std::vector<double> m_work;
  std::vector<Int> m_iwork;
};

// Pages up to this size are also inverted in backslash: there dgetri costs
// less than the dgecon it may save.
constexpr std::size_t kSmallPage = 8;

bool allFinite(const double* p, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k)
    if (!std::isfinite(p[k])) return false;
  return true;
}

}  // namespace

void multiplyPages(const double* a, std::size_t m, std::size_t k, std::size_t pagesA, const double* b, std::size_t n,
                   std::size_t pagesB, double* c, std::size_t pages) {
  const Int im = lapackInt(m), in = lapackInt(n), ik = lapackInt(k);
  const Int lda = std::max<Int>(1, im), ldb = std::max<Int>(1, ik);
  for (std::size_t p = 0; p < pages; ++p)
    lapack::dgemm('N', 'N', im, in, ik, 1.0, a + pageOffset(p, pagesA, m * k), lda, b + pageOffset(p, pagesB, k * n),
                  ldb, 0.0, c + p * m * n, lda);
}

void invertPages(double* a, std::size_t n, std::size_t pages, double eps, Reporter& reporter) {
  if (n == 1) {  // reciprocals, no LAPACK call
    for (std::size_t p = 0; p < pages; ++p) a[p] = 1.0 / a[p];
    return;
  }
  const Int in = lapackInt(n);
  LuStep lu(n, eps);
  double query = 0;
  std::vector<Int> pivots(n);
  checkInfo("DGETRI", lapack::dgetri(in, a, in, pivots.data(), &query, -1));
  std::vector<double> work(queriedWork(query, in));
  const Int lwork = static_cast<Int>(work.size());
  std::vector<double> factor(n * n);
  for (std::size_t p = 0; p < pages; ++p) {
    double* page = a + p * n * n;
    bool invertible = lu.factor(page, reporter);
    if (invertible) {
      std::copy(page, page + n * n, factor.begin());
      const Int info = lapack::dgetri(in, page, in, lu.pivots(), work.data(), lwork);
      checkInfo("DGETRI", info);
      invertible = info == 0;
      lu.checkCondition(factor.data(), invertible ? page : nullptr, reporter);
    }
    // As the host's inv does: a singular page has no inverse to show.
    if (!invertible) std::fill(page, page + n * n, std::numeric_limits<double>::infinity());
  }
}

void solvePages(const double* a, std::size_t n, std::size_t pagesA, const double* b, std::size_t nrhs,
                std::size_t pagesB, double* x, std::size_t pages, double eps, Reporter& reporter) {
  const Int in = lapackInt(n), inrhs = lapackInt(nrhs);
  LuStep lu(n, eps);
  const bool small = n <= kSmallPage;
  std::vector<double> factor(n * n), inverse(small ? n * n : 0), work(small ? n : 0);
  for (std::size_t p = 0; p < pages; ++p) {
    const double* page = a + pageOffset(p, pagesA, n * n);
    if (p == 0 || pagesA != 1) {  // a single page of A is factorised once
      std::copy(page, page + n * n, factor.begin());
      if (lu.factor(factor.data(), reporter)) {
        bool inverted = false;
        if (small) {
          std::copy(factor.begin(), factor.end(), inverse.begin());
          const Int info = lapack::dgetri(in, inverse.data(), in, lu.pivots(), work.data(), in);
          checkInfo("DGETRI", info);
          inverted = info == 0;
        }
        lu.checkCondition(factor.data(), inverted ? inverse.data() : nullptr, reporter);
      }
    }
    const double* rhs = b + pageOffset(p, pagesB, n * nrhs);
    double* out = x + p * n * nrhs;
    std::copy(rhs, rhs + n * nrhs, out);
    checkInfo("DGETRS", lapack::dgetrs('N', in, inrhs, factor.data(), in, lu.pivots(), out, in));
  }
}

void eigenPages(const double* a, std::size_t n, std::size_t pages, const EigenTargets& out, Reporter& reporter) {
  const Int in = lapackInt(n);
  const bool vectors = out.vectorsRe != nullptr;
  const char jobvr = vectors ? 'V' : 'N';
  std::vector<double> page(n * n), wr(n), wi(n), vr(vectors ? n * n : 1);
  double dummy = 0, query = 0;
  checkInfo("DGEEV",
            lapack::dgeev('N', jobvr, in, page.data(), in, wr.data(), wi.data(), &dummy, 1, vr.data(), in, &query, -1));
  std::vector<double> work(queriedWork(query, 6 * in));
  const Int lwork = static_cast<Int>(work.size());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  bool failed = false;
  for (std::size_t p = 0; p < pages; ++p) {
    const double* src = a + p * n * n;
    double* vre = vectors ? out.vectorsRe + p * n * n : nullptr;
    double* vim = vectors ? out.vectorsIm + p * n * n : nullptr;
    Int info = 1;
    // LAPACK's argument checks may refuse NaN or Inf (and under Octave a
    // refusal ends the call), so such pages are not passed on.
    if (allFinite(src, n * n)) {
      std::copy(src, src + n * n, page.begin());
      info = lapack::dgeev('N', jobvr, in, page.data(), in, wr.data(), wi.data(), &dummy, 1, vr.data(), in, work.data(),
                           lwork);
      checkInfo("DGEEV", info);
    }
    if (info != 0) {
      failed = true;
      std::fill(wr.begin(), wr.end(), nan);
      std::fill(wi.begin(), wi.end(), nan);
      if (vectors) {
        std::fill(vre, vre + n * n, nan);
        std::fill(vim, vim + n * n, nan);
      }
    } else if (vectors) {
      for (std::size_t l = 0; l < n; ++l) {
        const double* col = &vr[l * n];
        if (wi[l] > 0 && l + 1 < n) {  // a conjugate pair: VR(:, l) +- i VR(:, l + 1)
          const double* next = col + n;
          for (std::size_t r = 0; r < n; ++r) {
            vre[r + l * n] = col[r];
            vim[r + l * n] = next[r];
            vre[r + (l + 1) * n] = col[r];
            vim[r + (l + 1) * n] = -next[r];
          }
          ++l;
        } else {
          std::copy(col, col + n, vre + l * n);
          std::fill(vim + l * n, vim + (l + 1) * n, 0.0);
        }
      }
    }
    for (std::size_t l = 0; l < n; ++l) {
      out.valuesRe[p * out.valuePageStride + l * out.valueStride] = wr[l];
      out.valuesIm[p * out.valuePageStride + l * out.valueStride] = wi[l];
    }
  }
  if (failed)
    reporter.warn("Pages holding NaN or Inf, or whose eigenvalues did not converge, have NaN eigenvalues and vectors.");
}

void pageProducts(const double* a, std::size_t n, std::size_t factors, std::size_t groups, double* result) {
  const Int in = lapackInt(n);
  const std::size_t size = n * n;
  std::vector<double> work(factors > 2 ? size : 0);
  for (std::size_t g = 0; g < groups; ++g) {
    const double* first = a + g * factors * size;
    double* res = result + g * size;
    const double* current = first;
    for (std::size_t p = 1; p < factors; ++p) {  // alternating between the result page and the work page
      double* target = (p % 2 == 1) ? res : work.data();
      lapack::dgemm('N', 'N', in, in, in, 1.0, current, in, first + p * size, in, 0.0, target, in);
      current = target;
    }
    if (current != res) std::copy(current, current + size, res);
  }
}

void pageProducts(const double* aRe, const double* aIm, std::size_t n, std::size_t factors, std::size_t groups,
                  double* resultRe, double* resultIm) {
  using Complex = lapack::Complex;
  const Int in = lapackInt(n);
  const std::size_t size = n * n;
  std::vector<Complex> group(factors * size), res(size), work(size);
  for (std::size_t g = 0; g < groups; ++g) {
    const std::size_t base = g * factors * size;
    for (std::size_t k = 0; k < factors * size; ++k) group[k] = Complex(aRe[base + k], aIm[base + k]);
    const Complex* current = group.data();
    for (std::size_t p = 1; p < factors; ++p) {
      Complex* target = (p % 2 == 1) ? res.data() : work.data();
      lapack::zgemm('N', 'N', in, in, in, Complex(1, 0), current, in, group.data() + p * size, in, Complex(0, 0),
                    target, in);
      current = target;
    }
    for (std::size_t k = 0; k < size; ++k) {
      resultRe[g * size + k] = current[k].real();
      resultIm[g * size + k] = current[k].imag();
    }
  }
}

}  // namespace kelvane::mex
