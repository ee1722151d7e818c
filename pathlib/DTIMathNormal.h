// The normal distribution function and its inverse (Cody's rational
// Chebyshev approximation and Newton's method on it), in the argument style of
// the DCDFLIB routines they come from: every argument through a pointer.
#pragma once

// which 1: p = Phi((x - mean)/sd) and q = 1 - p; 2: x; 3: mean; 4: sd, from p
// and q and the others. status 0 on success, -1 for which outside 1..4, -2 and
// -3 for p or q outside (0, 1], 3 when p + q is not 1, -6 for sd <= 0; bound
// tells which limit was crossed.
void cdfnor(int* which, double* p, double* q, double* x, double* mean, double* sd, int* status,
            double* bound);
// Phi(arg) and 1 - Phi(arg); values below the smallest normalised double are 0.
void cumnor(const double* arg, double* result, double* ccum);
// x with Phi(x) = p (q = 1 - p); the starting value when Newton's method does
// not converge in 100 steps.
double dinvnr(const double* p, const double* q);
// Starting value for dinvnr: a rational approximation in sqrt(-2 ln p).
double stvaln(const double* p);
// a[0] + a[1] x + ... + a[n-1] x^(n-1).
double eval_pol(const double a[], const int* n, const double* x);
// Double-precision machine constants: 1 epsilon, 2 smallest normalised, 3 largest.
double dpmpar(const int* i);
// Integer machine constants 1..10.
int ipmpar(const int* i);
// Truncation toward zero.
double fifdint(double a);
