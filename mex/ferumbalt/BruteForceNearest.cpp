#include "BruteForceNearest.h"

#include "MexError.h"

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
  for (std::size_t i = 0; i < N; ++i) {
    const double qx = B[3 * i], qy = B[3 * i + 1], qz = B[3 * i + 2];
    for (std::size_t j = 0; j < K; ++j) {
      const double dx = ax[j] - qx, dy = ay[j] - qy, dz = az[j] - qz;
      d[j] = dx * dx + dy * dy + dz * dz;
    }
    double best = kNearestCap;
    for (std::size_t j = 0; j < K; ++j) best = d[j] < best ? d[j] : best;  // NaN never wins
    std::size_t at = 0;
    if (best < kNearestCap)
      while (d[at] != best) ++at;
    index[i] = static_cast<double>(at + 1);
    sqDist[i] = best;
  }
}

}  // namespace kelvane::mex
