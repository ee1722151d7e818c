// The Fortran LAPACK and BLAS routines the modules call, declared once, with
// thin wrappers taking values instead of pointers.
//
// Integers: ptrdiff_t under MATLAB (its libmwlapack and libmwblas take 64-bit
// integers); elsewhere int, the LP64 interface of Octave's and Debian's LAPACK.
// A build may set KELVANE_LAPACK_INT to override. Character arguments carry
// gfortran's hidden length arguments at the end (harmless to other compilers'
// libraries, which ignore them). The Fortran routines are called directly, not
// through LAPACKE, whose high-level calls refuse NaN input as an illegal argument.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>

#if defined(KELVANE_LAPACK_INT)
// The width has to match the linked library's integers: they are passed by address, so a mismatch
// makes the routine read or write the wrong number of bytes.
typedef KELVANE_LAPACK_INT lapack_int_t;
#elif defined(MATLAB_MEX_FILE)
typedef std::ptrdiff_t lapack_int_t;
#else
typedef int lapack_int_t;
#endif
typedef std::complex<double> lapack_complex_t;  // layout-compatible with COMPLEX*16

#if defined(_WIN32)
#define KELVANE_FORTRAN(name) name
#else
// The trailing underscore is gfortran's symbol naming, so dsyev links as dsyev_.
#define KELVANE_FORTRAN(name) name##_
#endif

extern "C" {
// Arguments go by address except the hidden string lengths, which follow by value, one per
// character argument: two here, for jobz and uplo.
void KELVANE_FORTRAN(dsyev)(const char* jobz, const char* uplo, const lapack_int_t* n, double* a,
                            const lapack_int_t* lda, double* w, double* work, const lapack_int_t* lwork,
                            lapack_int_t* info, std::size_t jobzLength, std::size_t uploLength);
void KELVANE_FORTRAN(dgelss)(const lapack_int_t* m, const lapack_int_t* n, const lapack_int_t* nrhs, double* a,
                             const lapack_int_t* lda, double* b, const lapack_int_t* ldb, double* s,
                             const double* rcond, lapack_int_t* rank, double* work, const lapack_int_t* lwork,
                             lapack_int_t* info);
void KELVANE_FORTRAN(dgetrf)(const lapack_int_t* m, const lapack_int_t* n, double* a, const lapack_int_t* lda,
                             lapack_int_t* ipiv, lapack_int_t* info);
void KELVANE_FORTRAN(dgetri)(const lapack_int_t* n, double* a, const lapack_int_t* lda, const lapack_int_t* ipiv,
                             double* work, const lapack_int_t* lwork, lapack_int_t* info);
void KELVANE_FORTRAN(dgetrs)(const char* trans, const lapack_int_t* n, const lapack_int_t* nrhs, const double* a,
                             const lapack_int_t* lda, const lapack_int_t* ipiv, double* b, const lapack_int_t* ldb,
                             lapack_int_t* info, std::size_t transLength);
void KELVANE_FORTRAN(dgecon)(const char* norm, const lapack_int_t* n, const double* a, const lapack_int_t* lda,
                             const double* anorm, double* rcond, double* work, lapack_int_t* iwork, lapack_int_t* info,
                             std::size_t normLength);
// A Fortran function, not a subroutine: the norm is the return value and there is no info.
double KELVANE_FORTRAN(dlange)(const char* norm, const lapack_int_t* m, const lapack_int_t* n, const double* a,
                               const lapack_int_t* lda, double* work, std::size_t normLength);
void KELVANE_FORTRAN(dgeev)(const char* jobvl, const char* jobvr, const lapack_int_t* n, double* a,
                            const lapack_int_t* lda, double* wr, double* wi, double* vl, const lapack_int_t* ldvl,
                            double* vr, const lapack_int_t* ldvr, double* work, const lapack_int_t* lwork,
                            lapack_int_t* info, std::size_t jobvlLength, std::size_t jobvrLength);
void KELVANE_FORTRAN(dgemm)(const char* transa, const char* transb, const lapack_int_t* m, const lapack_int_t* n,
                            const lapack_int_t* k, const double* alpha, const double* a, const lapack_int_t* lda,
                            const double* b, const lapack_int_t* ldb, const double* beta, double* c,
                            const lapack_int_t* ldc, std::size_t transaLength, std::size_t transbLength);
void KELVANE_FORTRAN(zgemm)(const char* transa, const char* transb, const lapack_int_t* m, const lapack_int_t* n,
                            const lapack_int_t* k, const lapack_complex_t* alpha, const lapack_complex_t* a,
                            const lapack_int_t* lda, const lapack_complex_t* b, const lapack_int_t* ldb,
                            const lapack_complex_t* beta, lapack_complex_t* c, const lapack_int_t* ldc,
                            std::size_t transaLength, std::size_t transbLength);
}

namespace kelvane::lapack {

using Int = lapack_int_t;
using Complex = lapack_complex_t;

// Symmetric eigenvalues (ascending) and, with jobz 'V', eigenvectors in a.
inline Int dsyev(char jobz, char uplo, Int n, double* a, Int lda, double* w, double* work, Int lwork) {
  // By LAPACK's convention 0 is success, -i means argument i was illegal, and a positive value is
  // a numerical failure, here an iteration that did not converge.
  Int info = 0;
  // The parameters are local copies, so their addresses can be handed over. An lwork of -1 only
  // asks for the best workspace size, returned in work[0].
  KELVANE_FORTRAN(dsyev)(&jobz, &uplo, &n, a, &lda, w, work, &lwork, &info, 1, 1);
  return info;
}

// Minimum-norm least squares by SVD: b (ldb x nrhs) becomes the solution.
inline Int dgelss(Int m, Int n, Int nrhs, double* a, Int lda, double* b, Int ldb, double* s, double rcond, Int* rank,
                  double* work, Int lwork) {
  Int info = 0;
  // a is overwritten, and b needs room for the longer of right-hand side and solution: with m = 3
  // and n = 5, ldb is at least 5. Singular values up to rcond times the largest count as zero.
  KELVANE_FORTRAN(dgelss)(&m, &n, &nrhs, a, &lda, b, &ldb, s, &rcond, rank, work, &lwork, &info);
  return info;
}

// Replaces a by its L and U factors and fills ipiv with min(m, n) row swaps, numbered from 1. A
// positive result i means U(i, i) is exactly zero, so the factors cannot be used to solve or
// invert.
inline Int dgetrf(Int m, Int n, double* a, Int lda, Int* ipiv) {
  Int info = 0;
  KELVANE_FORTRAN(dgetrf)(&m, &n, a, &lda, ipiv, &info);
  return info;
}

// Takes a and ipiv as dgetrf left them and writes the inverse over the factors, so a dgetrs or
// dgecon call that needs those factors has to come before.
inline Int dgetri(Int n, double* a, Int lda, const Int* ipiv, double* work, Int lwork) {
  Int info = 0;
  KELVANE_FORTRAN(dgetri)(&n, a, &lda, ipiv, work, &lwork, &info);
  return info;
}

// Solves with dgetrf's factors, the solution replacing b. a and ipiv are only read, so one
// factorization can serve several calls.
inline Int dgetrs(char trans, Int n, Int nrhs, const double* a, Int lda, const Int* ipiv, double* b, Int ldb) {
  Int info = 0;
  KELVANE_FORTRAN(dgetrs)(&trans, &n, &nrhs, a, &lda, ipiv, b, &ldb, &info, 1);
  return info;
}

// a holds dgetrf's factors, but anorm is the norm of the matrix before factoring, so it has to be
// taken before dgetrf overwrites a. An rcond near 0 marks a nearly singular matrix. work takes 4n
// doubles and iwork n integers.
inline Int dgecon(char norm, Int n, const double* a, Int lda, double anorm, double* rcond, double* work, Int* iwork) {
  Int info = 0;
  KELVANE_FORTRAN(dgecon)(&norm, &n, a, &lda, &anorm, rcond, work, iwork, &info, 1);
  return info;
}

// work needs m elements for the infinity norm 'I' and is not referenced for the other norms.
inline double dlange(char norm, Int m, Int n, const double* a, Int lda, double* work) {
  return KELVANE_FORTRAN(dlange)(&norm, &m, &n, a, &lda, work, 1);
}

// Destroys a. Complex eigenvalues come as neighbouring conjugate pairs, the one with positive wi
// first; for a pair at j and j + 1, columns j and j + 1 of vr hold the real and imaginary parts of
// the first one's vector.
inline Int dgeev(char jobvl, char jobvr, Int n, double* a, Int lda, double* wr, double* wi, double* vl, Int ldvl,
                 double* vr, Int ldvr, double* work, Int lwork) {
  Int info = 0;
  KELVANE_FORTRAN(dgeev)(&jobvl, &jobvr, &n, a, &lda, wr, wi, vl, &ldvl, vr, &ldvr, work, &lwork, &info, 1, 1);
  return info;
}

// c becomes alpha * op(a) * op(b) + beta * c; with beta 0 the old contents of c are not read, so
// it may start uninitialized. c must not overlap a or b.
inline void dgemm(char transa, char transb, Int m, Int n, Int k, double alpha, const double* a, Int lda,
                  const double* b, Int ldb, double beta, double* c, Int ldc) {
  KELVANE_FORTRAN(dgemm)(&transa, &transb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}

// As dgemm for complex values, where 'C' conjugates while transposing and 'T' only transposes.
inline void zgemm(char transa, char transb, Int m, Int n, Int k, Complex alpha, const Complex* a, Int lda,
                  const Complex* b, Int ldb, Complex beta, Complex* c, Int ldc) {
  KELVANE_FORTRAN(zgemm)(&transa, &transb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}

}  // namespace kelvane::lapack
