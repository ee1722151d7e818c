#include "KdNode.h"
#include "KdTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace mex = kelvane::mex;

namespace {

// The nearest point by brute force: the first at the smallest distance.
void bruteForce(const std::vector<double>& dest, const double q[3], std::size_t& index, double& best) {
  index = 0;
  best = mex::squaredDistance(&dest[0], q);
  for (std::size_t j = 1; j < dest.size() / 3; ++j) {
    const double d = mex::squaredDistance(&dest[3 * j], q);
    if (d < best) best = d, index = j;
  }
}

void expectNearestAsBruteForce(const std::vector<double>& dest, const std::vector<double>& queries) {
  mex::KdTree tree(dest.data(), dest.size() / 3);
  for (std::size_t i = 0; i < queries.size() / 3; ++i) {
    std::size_t k = 0, kb = 0;
    double d = 0, db = 0;
    tree.getNearestPoint(&queries[3 * i], k, d);
    bruteForce(dest, &queries[3 * i], kb, db);
    EXPECT_EQ(d, db) << "query " << i;
    EXPECT_EQ(mex::squaredDistance(&dest[3 * k], &queries[3 * i]), db) << "query " << i;
  }
}

}  // namespace

TEST(KdTree, PointsWhoseMiddleRoundsOntoAnEndStayInOneLeaf) {
  // 2^53 + 1 is not a double: the middle of 2^53 and 2^53 + 2 rounds onto
  // 2^53, so no point lies below it and a split would leave child 0 empty.
  const double big = std::ldexp(1.0, 53);
  std::vector<double> dest;
  for (double x : {big, big + 2, big + 2, big + 4, big + 6, big})
    for (double c : {x, 0.0, 0.0}) dest.push_back(c);
  std::vector<double> queries;
  for (double x : {big - 8, big, big + 2, big + 4, big + 6, big + 8, big + 1e6})
    for (double c : {x, 1.0, -2.0}) queries.push_back(c);
  expectNearestAsBruteForce(dest, queries);

  // Only the two unsplittable points: the root itself stays a leaf.
  const std::vector<double> two = {big, 0, 0, big + 2, 0, 0};
  mex::KdNode root;
  std::vector<mex::KdPoint> list = {{{big, 0, 0}, 0, nullptr}, {{big + 2, 0, 0}, 1, nullptr}};
  list[0].next = &list[1];
  root.init(&list[0]);
  root.expand();
  EXPECT_TRUE(root.isLeaf());
  expectNearestAsBruteForce(two, {big + 2, 0, 0, big - 2, 0, 0});
}

TEST(KdTree, CoordinatesNearTheEndsOfTheDoubleRange) {
  // The x extent overflows to infinity; the split still falls between.
  const std::vector<double> dest = {-1.5e308, 0, 0, 1.5e308, 0, 0, 1.5e308, 1, 0, 0, 0, 0};
  expectNearestAsBruteForce(dest, {1.4e308, 0.9, 0, -1e308, 0, 0, 1, 1, 1});
}

TEST(KdTree, AgreesWithBruteForceOnUniformClusteredAndDuplicateSets) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1, 1);
  std::normal_distribution<double> g(0, 1e-3);
  std::vector<double> uniform, clustered, duplicates, queries;
  for (int i = 0; i < 3000; ++i)
    for (int k = 0; k < 3; ++k) uniform.push_back(u(rng));
  for (int i = 0; i < 3000; ++i)
    for (int k = 0; k < 3; ++k) clustered.push_back((i % 5) * 0.25 + g(rng));
  for (int i = 0; i < 3000; ++i)
    for (int k = 0; k < 3; ++k) duplicates.push_back(static_cast<double>((i * 7 + k) % 4));
  for (int i = 0; i < 500; ++i)
    for (int k = 0; k < 3; ++k) queries.push_back(u(rng) * 1.5);
  expectNearestAsBruteForce(uniform, queries);
  expectNearestAsBruteForce(clustered, queries);
  expectNearestAsBruteForce(duplicates, queries);
  expectNearestAsBruteForce(duplicates, duplicates);
}

TEST(KdTree, NearestDestinationsAtEveryScale) {
  // Index 3 is nearest at every scale; its squared distance is Inf where it
  // is beyond the double range and right wherever it is representable.
  const double dest[] = {0, 0, 0, 1, 0, 0, 3, 0, 0};
  for (double scale : {1.0, 1e78, 1e-78, 1e160, 1e-160, 1e-300}) {
    const double q[] = {2.9 * scale, 0, 0};
    double d[9];
    for (int k = 0; k < 9; ++k) d[k] = dest[k] * scale;
    double index = 0, sqDist = 0;
    mex::nearestDestinations(q, 1, d, 3, &index, &sqDist);
    EXPECT_EQ(index, 3) << scale;
    const double want = (0.1 * scale) * (0.1 * scale);
    if (std::isinf(want) || want < 1e-300) {
      EXPECT_EQ(sqDist, (3 * scale - 2.9 * scale) * (3 * scale - 2.9 * scale)) << scale;
    } else {
      EXPECT_NEAR(sqDist / want, 1, 1e-12) << scale;
    }
  }
}
