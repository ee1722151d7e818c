// The cached fit and curve tables against the fitting library itself: every
// control point and every expanded point equal to the bit, whether the table
// was just made, found in the cache, or too large to keep; the caches stay
// within their bounds and serve several threads at once.
#include "DTIBSplineTables.h"
#include "DTIPathwayIO.h"

#include "Wm5BSplineCurveFit.h"
#include "Wm5BSplineFitBasis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

// Wiggly points with coordinates of both signs and several magnitudes, so
// that rounding differences could not hide.
std::vector<Vector3<float>> samples(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
  std::vector<Vector3<float>> out;
  for (int i = 0; i < n; ++i) {
    const float t = 0.07f * static_cast<float>(i);
    out.emplace_back(-40.0f + 12.0f * std::cos(t) + jitter(rng), 55.5f * std::sin(0.5f * t) + jitter(rng),
                     0.003f * static_cast<float>(i * i) - 7.0f + jitter(rng));
  }
  return out;
}

std::vector<Vector3<float>> libraryFit(const std::vector<Vector3<float>>& s, int k) {
  std::vector<float> flat;
  for (const auto& p : s) flat.insert(flat.end(), {p.x, p.y, p.z});
  Wm5::BSplineCurveFit<float> fit(3, static_cast<int>(s.size()), flat.data(), 3, k);
  std::vector<Vector3<float>> out;
  for (int i = 0; i < k; ++i) out.emplace_back(fit.GetControlData() + 3 * i);
  return out;
}

// The expansion as the library's basis gives it, point by point.
std::vector<Vector3<float>> libraryCurve(const std::vector<Vector3<float>>& ctrl, unsigned int n) {
  const int k = static_cast<int>(ctrl.size());
  Wm5::BSplineFitBasis<float> basis(k, 3);
  const float h = n > 1 ? 1.0f / static_cast<float>(n - 1) : 0.0f;
  std::vector<Vector3<float>> out;
  for (unsigned int j = 0; j < n; ++j) {
    float t = static_cast<float>(j) * h;
    if (t > 1.0f) t = 1.0f;
    int imin = 0, imax = 0;
    basis.Compute(t, imin, imax);
    float b = basis.GetValue(0);
    Vector3<float> p(b * ctrl[imin].x, b * ctrl[imin].y, b * ctrl[imin].z);
    for (int i = imin + 1; i <= imax; ++i) {
      b = basis.GetValue(i - imin);
      p.x += b * ctrl[i].x;
      p.y += b * ctrl[i].y;
      p.z += b * ctrl[i].z;
    }
    out.push_back(p);
  }
  return out;
}

bool sameBits(const std::vector<Vector3<float>>& a, const std::vector<Vector3<float>>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0;
}

std::vector<Vector3<float>> ownFit(const std::vector<Vector3<float>>& s, int k) {
  std::vector<Vector3<float>> out(static_cast<std::size_t>(k));
  EXPECT_TRUE(DTIBSplineTables::fit(s.data(), static_cast<int>(s.size()), k, 3, out.data()));
  return out;
}

std::vector<Vector3<float>> ownCurve(const std::vector<Vector3<float>>& ctrl, unsigned int n) {
  std::vector<Vector3<float>> out(n);
  EXPECT_TRUE(DTIBSplineTables::evaluate(ctrl.data(), static_cast<int>(ctrl.size()), 3, n, out.data()));
  return out;
}

}  // namespace

// Point and control-point counts from the smallest fit on, across the
// column blocks of the solve (256 samples) and the ratios the writer and
// the error-bounded compression use; each fit made once (a miss) and once
// more (a hit).
TEST(DTIBSplineTables, FitsMatchTheLibraryOnAMissAndOnAHit) {
  struct Case { int n, k; } cases[] = {{5, 4},    {5, 5},    {6, 5},    {30, 5},   {54, 5},   {55, 6},
                                       {100, 10}, {100, 33}, {255, 26}, {256, 26}, {257, 26}, {300, 30},
                                       {513, 51}, {700, 7},  {700, 350}};
  DTIBSplineTables::clearCaches();
  unsigned seed = 1;
  for (const Case& c : cases) {
    if (c.k > c.n) continue;
    const auto s = samples(c.n, seed++);
    const auto expect = libraryFit(s, c.k);
    const auto before = DTIBSplineTables::fitCacheStats();
    EXPECT_TRUE(sameBits(ownFit(s, c.k), expect)) << c.n << " " << c.k << " (miss)";
    EXPECT_TRUE(sameBits(ownFit(s, c.k), expect)) << c.n << " " << c.k << " (hit)";
    // Other points of the same count reuse the table.
    const auto other = samples(c.n, seed + 1000);
    EXPECT_TRUE(sameBits(ownFit(other, c.k), libraryFit(other, c.k))) << c.n << " " << c.k << " (other points)";
    const auto after = DTIBSplineTables::fitCacheStats();
    if (c.k > 2) {
      EXPECT_EQ(after.misses, before.misses + 1) << c.n << " " << c.k;
      EXPECT_EQ(after.hits, before.hits + 2) << c.n << " " << c.k;
    }
  }
}

TEST(DTIBSplineTables, CurvesMatchTheLibraryOnAMissAHitAndWhenTooLargeToKeep) {
  DTIBSplineTables::clearCaches();
  struct Case { int k; unsigned int n; } cases[] = {{5, 1}, {5, 2}, {5, 30}, {10, 100}, {10, 101}, {26, 257},
                                                   {30, 300}, {7, 700}, {64, 5000},
                                                   // 500,000 points: more than a quarter of the budget
                                                   {5000, 500000}};
  unsigned seed = 7;
  for (const Case& c : cases) {
    const auto ctrl = samples(c.k, seed++);
    const auto expect = libraryCurve(ctrl, c.n);
    EXPECT_TRUE(sameBits(ownCurve(ctrl, c.n), expect)) << c.k << " " << c.n;
    EXPECT_TRUE(sameBits(ownCurve(ctrl, c.n), expect)) << c.k << " " << c.n << " (again)";
  }
  const auto stats = DTIBSplineTables::curveCacheStats();
  EXPECT_EQ(stats.entries, std::size(cases) - 1);  // the largest one is not kept
  EXPECT_GE(stats.hits, std::size(cases) - 1);
}

// Through the pathway operations: compressing and expanding give the bytes
// of the library's fit and curve, whatever the cache held before.
TEST(DTIBSplineTables, CompressAndDecompressGiveTheLibrarysPointsWithOrWithoutTheCache) {
  for (int n : {40, 99, 100, 301}) {
    DTIPathway p(0);
    for (const auto& v : samples(n, 50 + n)) p.append(v);
    const int k = std::max(5, static_cast<int>(std::lround(0.1f * static_cast<float>(n))));  // at least 5
    std::vector<std::vector<Vector3<float>>> got;
    for (bool cleared : {true, false}) {
      if (cleared) DTIBSplineTables::clearCaches();
      std::unique_ptr<DTIPathway> ctrl(DTIPathwayIO::CompressPathway(&p, 0.1f, -1.0f));
      ASSERT_NE(ctrl, nullptr);
      EXPECT_TRUE(sameBits(ctrl->points(), libraryFit(p.points(), k))) << n;
      DTIPathway back(0);
      ASSERT_TRUE(DTIPathwayIO::DecompressPathway(&back, ctrl.get(), static_cast<unsigned int>(n), 3));
      EXPECT_TRUE(sameBits(back.points(), libraryCurve(ctrl->points(), static_cast<unsigned int>(n)))) << n;
      got.push_back(back.points());
    }
    EXPECT_TRUE(sameBits(got[0], got[1])) << n;
  }
}

TEST(DTIBSplineTables, CachesStayWithinTheirBounds) {
  DTIBSplineTables::clearCaches();
  const int extra = 20;
  for (int n = 50; n < 50 + static_cast<int>(DTIBSplineTables::maxCachedTriples) + extra; ++n) {
    const auto s = samples(n, static_cast<unsigned>(n));
    ownFit(s, 5);
    ownCurve(ownFit(s, 5), static_cast<unsigned int>(n));
  }
  for (const auto& st : {DTIBSplineTables::fitCacheStats(), DTIBSplineTables::curveCacheStats()}) {
    EXPECT_EQ(st.entries, DTIBSplineTables::maxCachedTriples);
    EXPECT_LE(st.bytes, DTIBSplineTables::maxCachedBytes);
  }
  // The first triples were evicted: asking again is a miss, and still right.
  const auto before = DTIBSplineTables::fitCacheStats();
  const auto s = samples(50, 50);
  EXPECT_TRUE(sameBits(ownFit(s, 5), libraryFit(s, 5)));
  EXPECT_EQ(DTIBSplineTables::fitCacheStats().misses, before.misses + 1);

  // Large fits fill the byte budget before the triple count.
  DTIBSplineTables::clearCaches();
  for (int n = 1400; n < 1420; ++n) ownFit(samples(n, 3), n / 2);  // about 4 MB of weights each
  const auto big = DTIBSplineTables::fitCacheStats();
  EXPECT_LE(big.bytes, DTIBSplineTables::maxCachedBytes);
  EXPECT_LT(big.entries, 20u);
}

TEST(DTIBSplineTables, SeveralThreadsGetTheSameResults) {
  DTIBSplineTables::clearCaches();
  // More triples than the cache holds, so that threads evict each other's.
  std::vector<std::vector<Vector3<float>>> inputs, expectFit, expectCurve;
  for (int i = 0; i < 90; ++i) {
    inputs.push_back(samples(60 + i, static_cast<unsigned>(i)));
    expectFit.push_back(libraryFit(inputs.back(), 6 + i % 7));
    expectCurve.push_back(libraryCurve(expectFit.back(), static_cast<unsigned int>(60 + i)));
  }
  std::vector<int> wrong(6, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
          const std::size_t j = (i * (t + 1) + round) % inputs.size();
          const int k = static_cast<int>(expectFit[j].size());
          std::vector<Vector3<float>> q(static_cast<std::size_t>(k));
          std::vector<Vector3<float>> c(inputs[j].size());
          const bool ok =
              DTIBSplineTables::fit(inputs[j].data(), static_cast<int>(inputs[j].size()), k, 3, q.data()) &&
              DTIBSplineTables::evaluate(expectFit[j].data(), k, 3, static_cast<unsigned int>(c.size()), c.data());
          if (!ok || !sameBits(q, expectFit[j]) || !sameBits(c, expectCurve[j])) ++wrong[t];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 6; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
  EXPECT_LE(DTIBSplineTables::fitCacheStats().entries, DTIBSplineTables::maxCachedTriples);
}

// Where the fitting library stops the program (a system it cannot solve),
// the tables report a failure and compression returns no pathway.
TEST(DTIBSplineTables, UnsolvableFitsAndBadSizesAreRefused) {
  const auto s = samples(116, 9);
  std::vector<Vector3<float>> out(116);
  EXPECT_FALSE(DTIBSplineTables::fit(s.data(), 116, 116, 3, out.data()));
  DTIPathway p(0);
  for (const auto& v : s) p.append(v);
  EXPECT_EQ(DTIPathwayIO::CompressPathway(&p, 1.0f, -1.0f), nullptr);

  EXPECT_FALSE(DTIBSplineTables::fit(s.data(), 10, 11, 3, out.data()));  // more controls than samples
  EXPECT_FALSE(DTIBSplineTables::fit(s.data(), 10, 3, 3, out.data()));   // degree not below the controls
  EXPECT_FALSE(DTIBSplineTables::fit(s.data(), 10, 5, 0, out.data()));
  EXPECT_FALSE(DTIBSplineTables::evaluate(s.data(), 4, 4, 10, out.data()));
  EXPECT_FALSE(DTIBSplineTables::evaluate(s.data(), 5, 0, 10, out.data()));
}
