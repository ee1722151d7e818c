/*
 * Checks the gap table and the sort that walks it. The first tests ask ShellSortIncrement for its
 * gaps and for the index of the largest one to start from. The later ones run ShellSortInt on an
 * array of indices, ordered by a callback that looks the keys up through an opaque pointer, so the
 * keys themselves stay where they are.
 */
#include "ShellSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <numeric>
#include <random>
#include <vector>

namespace {

std::vector<long> Increments(long n, long* start) {
  long inc[kelvane::kShellSortMaxIncrements];
  *start = kelvane::ShellSortIncrement(inc, n);
  std::vector<long> used;
  // Entry 0 is kept even when n is 0 or 1, so the list is not empty for lengths that need no
  // sorting.
  for (long s = *start; s >= 0; --s)
    if (inc[s] < n || s == 0) used.push_back(inc[s]);
  return used;
}

TEST(ShellSortIncrement, SedgewickSequence) {
  long inc[kelvane::kShellSortMaxIncrements];
  const long start = kelvane::ShellSortIncrement(inc, 100000);
  const long expected[] = {1, 5, 19, 41, 109, 209, 505, 929, 2161, 3905, 8929, 16001, 36289};
  // The entry after the start index is filled in too: for 100000 it is 36289, as 3 * 36289 =
  // 108867 exceeds the length.
  ASSERT_GE(start + 1, 12);
  for (int k = 0; k < 13 && k <= start + 1; ++k) EXPECT_EQ(inc[k], expected[k]) << k;
}

TEST(ShellSortIncrement, GapsUsedForEachLength) {
  struct Case {
    long n;
    long start;
    std::vector<long> gaps;
  };
  // A gap comes into use once n exceeds three times its size: 3 * 5 = 15, so 15 has only gap 1 and
  // 16 starts at 5. The pairs 57/58 and 123/124 do the same for 19 and 41.
  const Case cases[] = {
      {0, 0, {1}},         {1, 0, {1}},          {3, 0, {1}},          {4, 0, {1}},
      {15, 0, {1}},        {16, 1, {5, 1}},      {57, 1, {5, 1}},      {58, 2, {19, 5, 1}},
      {100, 2, {19, 5, 1}}, {123, 2, {19, 5, 1}}, {124, 3, {41, 19, 5, 1}},
  };
  for (const Case& c : cases) {
    long start = -1;
    EXPECT_EQ(Increments(c.n, &start), c.gaps) << c.n;
    EXPECT_EQ(start, c.start) << c.n;
  }
}

TEST(ShellSortIncrement, HugeLengthsStayInRange) {
  long inc[kelvane::kShellSortMaxIncrements];
  const long start = kelvane::ShellSortIncrement(inc, LONG_MAX);
  ASSERT_LT(start + 1, kelvane::kShellSortMaxIncrements);
  // An overflowed entry would break the strict rise.
  for (long k = 1; k <= start + 1; ++k) EXPECT_GT(inc[k], inc[k - 1]);
  EXPECT_GE(inc[start + 1], LONG_MAX / 3);
}

bool Greater(int a, int b, void* keys) {
  const auto& k = *static_cast<std::vector<double>*>(keys);
  return k[a] > k[b];
}

TEST(ShellSort, SortsAPermutationByKey) {
  std::mt19937 rng(7);
  for (long n : {0L, 1L, 2L, 3L, 16L, 57L, 100L, 1000L, 20000L}) {
    std::vector<double> keys(n);
    for (double& k : keys) k = std::uniform_int_distribution<int>(-50, 50)(rng);
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), rng);
    kelvane::ShellSortInt(order.data(), n, Greater, &keys);
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> identity(n);
    std::iota(identity.begin(), identity.end(), 0);
    // Sorted by value, the indices must be 0 to n - 1 again: none lost or doubled.
    EXPECT_EQ(sorted, identity) << n;
    for (long i = 1; i < n; ++i) EXPECT_LE(keys[order[i - 1]], keys[order[i]]) << n;
  }
}

TEST(ShellSort, EqualKeysAreNeverMoved) {
  std::vector<double> keys(300, 4.0);
  std::vector<int> order(300);
  // Descending indices make any exchange of equal items visible.
  std::iota(order.rbegin(), order.rend(), 0);
  const std::vector<int> before = order;
  kelvane::ShellSortInt(order.data(), 300, Greater, &keys);
  EXPECT_EQ(order, before);
}

TEST(ShellSort, SortedInputCostsOneComparisonPerItemAndGap) {
  // Static, so the lambda needs no capture and still converts to a plain function pointer.
  static long comparisons = 0;
  std::vector<double> keys(100);
  std::iota(keys.begin(), keys.end(), 0.0);
  std::vector<int> order(100);
  std::iota(order.begin(), order.end(), 0);
  comparisons = 0;
  auto counting = [](int a, int b, void* k) {
    ++comparisons;
    return Greater(a, b, k);
  };
  kelvane::ShellSortInt(order.data(), 100, counting, &keys);
  // Gaps 19, 5 and 1: (100 - 19) + (100 - 5) + (100 - 1) comparisons.
  EXPECT_EQ(comparisons, 81 + 95 + 99);
}

}  // namespace
