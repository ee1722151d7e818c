// Page-wise linear algebra through LAPACK and BLAS: products, inverses, left
// division, eigen-decomposition and the product along the third dimension of
// stacks of column-major pages. A stack of one page is used for every page of
// the other operand (broadcasting). Failures throw mex::Error; warnings go
// through the Reporter and the work goes on.
#pragma once

#include <cstddef>

#include "Reporter.h"

namespace kelvane::mex {

// c (m x n, pages) = a (m x k, pagesA) * b (k x n, pagesB), page by page (dgemm).
void multiplyPages(const double* a, std::size_t m, std::size_t k, std::size_t pagesA, const double* b, std::size_t n,
                   std::size_t pagesB, double* c, std::size_t pages);

// Every n x n page of a inverted in place: 1 x 1 pages by their reciprocal,
// larger ones by LU (dgetrf, dgetri). A singular page warns and is filled
// with Inf; an ill-conditioned one (dgecon's estimate below eps) warns.
void invertPages(double* a, std::size_t n, std::size_t pages, double eps, Reporter& reporter);

// x (n x nrhs, pages) = a (n x n, pagesA) \ b (n x nrhs, pagesB) by LU
// (dgetrf, dgetrs), with inverse's warnings. A single page of a is factorised once.
void solvePages(const double* a, std::size_t n, std::size_t pagesA, const double* b, std::size_t nrhs,
                std::size_t pagesB, double* x, std::size_t pages, double eps, Reporter& reporter);

// Where eigenPages puts its results. Eigenvalue l of page p goes to
// values{Re,Im}[p * valuePageStride + l * valueStride]; with vectors{Re,Im}
// set, page p's n x n complex right eigenvectors go to offset p * n * n.
struct EigenTargets {
  double* valuesRe;
  double* valuesIm;
  std::size_t valueStride;
  std::size_t valuePageStride;
  double* vectorsRe = nullptr;
  double* vectorsIm = nullptr;
};

// Eigenvalues (and right eigenvectors) of every n x n page (dgeev). A page
// holding NaN or Inf, or whose iteration does not converge, gets NaN values
// and vectors, with one warning for the call.
void eigenPages(const double* a, std::size_t n, std::size_t pages, const EigenTargets& out, Reporter& reporter);

// result page g (n x n) = the product, left to right, of the `factors` pages
// of group g of a (dgemm; zgemm for the complex form).
void pageProducts(const double* a, std::size_t n, std::size_t factors, std::size_t groups, double* result);
void pageProducts(const double* aRe, const double* aIm, std::size_t n, std::size_t factors, std::size_t groups,
                  double* resultRe, double* resultIm);

}  // namespace kelvane::mex
