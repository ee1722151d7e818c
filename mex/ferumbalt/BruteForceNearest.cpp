#include "BruteForceNearest.h"

#include "DoubleRange.h"
#include "MexError.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kelvane::mex {

void nearestByBruteForce(const double* A, std::size_t K, const double* B, std::size_t N, double* index,
                         double* sqDist) {
  if (K == 0) throw Error("Argument 1 must hold at least one point.");
  // A by coordinate, and each query's distances in one buffer: the loops
  // below vectorise, and the first index at the minimum is the one a
  // strictly-smaller scan keeps.
  std::vector<double> ax(K), ay(K), az(K), d(K);
  for (std::size_t j = 0; j < K; ++j) ax[j] = A[3 * j], ay[j] = A[3 * j + 1], az[j] = A[3 * j + 2];
  // Squared distances overflow from coordinates near 1e154 on and vanish
  // below 1e-154: far from 1 the points and the cap are compared scaled by a
  // power of two. The cap then stays above a squared distance of 0 however
  // far it is scaled down, and an unreachable scaled cap is Inf.
  const PowerOfTwoScale scale =
      PowerOfTwoScale::forLargest(largestMagnitude(B, 3 * N, largestMagnitude(A, 3 * K)), kSquaresWindow);
  scale.applyTo(ax.data(), K);
  scale.applyTo(ay.data(), K);
  scale.applyTo(az.data(), K);
  const double cap = scale.isIdentity() ? kNearestCap
                                        : std::max(std::ldexp(kNearestCap, 2 * scale.exponent()),
                                                   std::numeric_limits<double>::denorm_min());
  for (std::size_t i = 0; i < N; ++i) {
    const double qx = scale.apply(B[3 * i]), qy = scale.apply(B[3 * i + 1]), qz = scale.apply(B[3 * i + 2]);
    for (std::size_t j = 0; j < K; ++j) {
      const double dx = ax[j] - qx, dy = ay[j] - qy, dz = az[j] - qz;
      d[j] = dx * dx + dy * dy + dz * dz;
    }
    double best = cap;
    for (std::size_t j = 0; j < K; ++j) best = d[j] < best ? d[j] : best;  // NaN never wins
    std::size_t at = 0;
    const bool found = best < cap;
    if (found)
      while (d[at] != best) ++at;
    index[i] = static_cast<double>(at + 1);
    sqDist[i] = found ? scale.undoSquared(best) : kNearestCap;
  }
}

}  // namespace kelvane::mex
