#include "MaxProduct.h"

#include <cmath>
#include <limits>

namespace kelvane::mex {

namespace {

constexpr int kColumns = 4;  // columns of b per pass over a's column
constexpr int kLanes = 4;    // independent running maxima per column

// The scan itself, for the few results a lane maximum cannot settle.
double scan(const double* a, const double* b, std::size_t m) {
  double best = a[0] * b[0];
  for (std::size_t r = 1; r < m; ++r) {
    const double p = a[r] * b[r];
    if (p > best) best = p;
  }
  return best;
}

// The lane maxima agree with the scan except when the first product is NaN
// (the scan keeps it) or the maximum is a zero (the scan keeps the first
// zero's sign).
double settle(double laneMax, const double* a, const double* b, std::size_t m) {
  if (std::isnan(a[0] * b[0]) || laneMax == 0) return scan(a, b, m);
  return laneMax;
}

}  // namespace

void maxProduct(const double* a, std::size_t m, std::size_t na, const double* b, std::size_t nb, double* c) {
  const double lowest = -std::numeric_limits<double>::infinity();
  if (m == 0) {  // the largest of no products
    for (std::size_t k = 0; k < na * nb; ++k) c[k] = lowest;
    return;
  }
  std::size_t j = 0;
  for (; j + kColumns <= nb; j += kColumns) {
    const double* bj = b + j * m;
    for (std::size_t i = 0; i < na; ++i) {
      const double* ai = a + i * m;
      double best[kColumns][kLanes];
      for (auto& column : best)
        for (double& lane : column) lane = lowest;
      std::size_t r = 0;
      for (; r + kLanes <= m; r += kLanes)
        for (int q = 0; q < kColumns; ++q)
          for (int l = 0; l < kLanes; ++l) {
            const double p = ai[r + l] * bj[q * m + r + l];
            best[q][l] = p > best[q][l] ? p : best[q][l];
          }
      for (int q = 0; q < kColumns; ++q) {
        double top = lowest;
        for (std::size_t t = r; t < m; ++t) {
          const double p = ai[t] * bj[q * m + t];
          top = p > top ? p : top;
        }
        for (int l = 0; l < kLanes; ++l) top = best[q][l] > top ? best[q][l] : top;
        c[i + (j + q) * na] = settle(top, ai, bj + q * m, m);
      }
    }
  }
  for (; j < nb; ++j)
    for (std::size_t i = 0; i < na; ++i) c[i + j * na] = scan(a + i * m, b + j * m, m);
}

}  // namespace kelvane::mex
