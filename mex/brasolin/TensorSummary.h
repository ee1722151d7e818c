// Mean diffusivity, fractional anisotropy and principal direction of a
// diffusion tensor through LAPACK's dsyev.
#pragma once

namespace kelvane::mex {

struct TensorSummary {
  double md = 0;
  // sqrt(sum (l - md)^2) / sqrt(sum l^2), clamped to [0, 1]; 0 when md <= 0.
  double fa = 0;
  double direction[3] = {0, 0, 0};  // unit eigenvector of the largest eigenvalue
};

// d: Dxx, Dyy, Dzz, Dxy, Dxz, Dyz. False (summary untouched) when a component
// is not finite or dsyev fails.
bool summariseTensor(const double d[6], TensorSummary& summary);

// The largest eigenvalue of a symmetric 3x3 matrix (column-major); NaN on failure.
double largestEigenvalue(const double m[9]);

}  // namespace kelvane::mex
