// Fast least-squares B-spline fits and curve evaluation for the compressed
// float stream, with the same arithmetic as Wild Magic's BSplineCurveFit and
// BSplineFitBasis, so that every control point and every expanded point is
// the one those classes give, to the bit.
//
// A fit of k control points to n samples solves (A^T A) Q = A^T P, where A
// holds the basis values at the samples: A, and so the whole solve, depends
// only on (n, k, degree). The solve is done once per such triple and its
// result kept as a table of weights (control point = weighted sum of the
// samples); an expansion to n points likewise keeps the basis values of its n
// parameters. Both tables live in small caches (a bounded number of triples
// and bytes, least recently used evicted first) shared by all threads; sizes
// too large to keep are computed piece by piece without being kept.
#pragma once

#include <cstddef>

#include "Vector3.h"

class DTIBSplineTables {
 public:
  // Bounds of each of the two caches.
  static constexpr std::size_t maxCachedTriples = 64;
  static constexpr std::size_t maxCachedBytes = std::size_t{32} << 20;

  // The k control points of the least-squares fit of an open uniform
  // B-spline of the given degree to n samples (3-D), written to out: the
  // first and last control points are the first and last samples. False,
  // with out untouched, unless 1 <= degree < k <= n, or when the system
  // cannot be solved.
  static bool fit(const Vector3<float>* samples, int n, int k, int degree, Vector3<float>* out);

  // The n points of the curve with the k given control points at the
  // parameters j / (n - 1) (j = 0 .. n-1; 0 alone for n = 1), written to
  // out. False unless 1 <= degree < k.
  static bool evaluate(const Vector3<float>* controls, int k, int degree, unsigned int n, Vector3<float>* out);

  struct CacheStats {
    std::size_t entries = 0, bytes = 0, hits = 0, misses = 0;
  };
  static CacheStats fitCacheStats();
  static CacheStats curveCacheStats();
  // Empties both caches and zeroes their counts.
  static void clearCaches();
};
