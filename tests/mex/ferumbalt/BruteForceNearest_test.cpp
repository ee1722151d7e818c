// ferumbalt's kernel: the first nearest point below the cap, the cap for
// queries farther than its root, NaN never nearest, no points refused.
#include "BruteForceNearest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "MexError.h"

namespace mex = kelvane::mex;

TEST(BruteForceNearest, FirstNearestPointBelowTheCap) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> u(-50, 50);
  const std::size_t K = 37, N = 29;
  std::vector<double> A(3 * K), B(3 * N);
  for (double& v : A) v = u(rng);
  for (double& v : B) v = u(rng);
  A[3 * 20] = A[3 * 5], A[3 * 20 + 1] = A[3 * 5 + 1], A[3 * 20 + 2] = A[3 * 5 + 2];  // a tie: the first wins
  B[0] = A[3 * 5] + 1e-3, B[1] = A[3 * 5 + 1], B[2] = A[3 * 5 + 2];
  std::vector<double> index(N), dist(N);
  mex::nearestByBruteForce(A.data(), K, B.data(), N, index.data(), dist.data());
  for (std::size_t i = 0; i < N; ++i) {
    std::size_t best = 0;
    double bestDist = INFINITY;
    for (std::size_t j = 0; j < K; ++j) {
      const double dx = A[3 * j] - B[3 * i], dy = A[3 * j + 1] - B[3 * i + 1], dz = A[3 * j + 2] - B[3 * i + 2];
      const double d = dx * dx + dy * dy + dz * dz;
      if (d < bestDist) bestDist = d, best = j;
    }
    EXPECT_EQ(index[i], double(best + 1)) << i;
    EXPECT_DOUBLE_EQ(dist[i], bestDist) << i;
  }
  EXPECT_EQ(index[0], 6);
}

TEST(BruteForceNearest, TheCapAndNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double A[] = {0, 0, 0, nan, 0, 0, 5000, 0, 0};
  const double B[] = {3163, 0, 0, -3162, 0, 0, nan, 1, 1, 5001, 0, 0};
  double index[4], dist[4];
  mex::nearestByBruteForce(A, 3, B, 4, index, dist);
  EXPECT_EQ(index[0], 3);  // 1837^2 from the third point
  EXPECT_EQ(dist[0], 1837.0 * 1837.0);
  EXPECT_EQ(index[1], 1);  // 3162^2 < 9999999
  EXPECT_EQ(dist[1], 3162.0 * 3162.0);
  EXPECT_EQ(index[2], 1);  // a NaN query is nearest to nothing: index 1 and the cap
  EXPECT_EQ(dist[2], mex::kNearestCap);
  EXPECT_EQ(index[3], 3);
  EXPECT_EQ(dist[3], 1);
  const double far[] = {0, 0, 0};
  const double query[] = {3163, 0, 0};  // 3163^2 = 10004569: beyond the cap
  mex::nearestByBruteForce(far, 1, query, 1, index, dist);
  EXPECT_EQ(index[0], 1);
  EXPECT_EQ(dist[0], mex::kNearestCap);
}

TEST(BruteForceNearest, NoPointsToSearchIsRefused) {
  const double B[] = {1, 2, 3};
  double index[1] = {-1}, dist[1] = {-1};
  try {
    mex::nearestByBruteForce(nullptr, 0, B, 1, index, dist);
    ADD_FAILURE() << "an empty A was searched";
  } catch (const mex::Error& e) {
    EXPECT_STREQ(e.what(), "Argument 1 must hold at least one point.");
  }
  EXPECT_EQ(index[0], -1);
  mex::nearestByBruteForce(B, 1, nullptr, 0, index, dist);  // no queries: nothing written
  EXPECT_EQ(index[0], -1);
}

TEST(BruteForceNearest, TinyAndHugeCoordinates) {
  // Far below 1 the squared distances vanish and far above they overflow:
  // the nearest point is still found, and beyond the cap nothing is.
  const double base[] = {0, 0, 0, 1, 0, 0, 3, 0, 0};
  for (double scale : {1e-78, 1e-160, 1e-300, 1e160}) {
    double A[9];
    for (int k = 0; k < 9; ++k) A[k] = base[k] * scale;
    const double B[] = {2.9 * scale, 0, 0, 0.4 * scale, 0, 0, 3 * scale, 0, 0};
    double index[3], dist[3];
    mex::nearestByBruteForce(A, 3, B, 3, index, dist);
    if (scale > 1) {
      EXPECT_EQ(index[0], 1) << scale;  // every point beyond the cap
      EXPECT_EQ(dist[0], mex::kNearestCap) << scale;
      EXPECT_EQ(index[2], 3) << scale;  // distance 0 is below it
      EXPECT_EQ(dist[2], 0) << scale;
      continue;
    }
    EXPECT_EQ(index[0], 3) << scale;
    EXPECT_EQ(index[1], 1) << scale;
    EXPECT_EQ(index[2], 3) << scale;
    EXPECT_EQ(dist[2], 0) << scale;
    const double want = (0.1 * scale) * (0.1 * scale);
    if (want > 1e-300) {
      EXPECT_NEAR(dist[0] / want, 1, 1e-12) << scale;
    }
  }
}
