#include "FrontPropagation.h"
#include "fibheap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace mex = kelvane::mex;

namespace {

// Random inserts, decreases and extractions, the heap against an ordered
// multiset of (key, id). Keys are small integers, so ties are frequent: an
// extracted id must hold the smallest key, whichever of the tied ids it is.
void runAgainstMultiset(std::uint32_t seed, std::size_t rounds, std::size_t peak, bool withHeuristic) {
  const std::size_t capacity = rounds * peak;
  std::vector<double> D(capacity), H(capacity);
  mex::fibheap heap(capacity, mex::compare_points{D.data(), withHeuristic ? H.data() : nullptr});
  std::vector<mex::fibheap_el*> handle(capacity, nullptr);
  std::set<std::pair<double, std::size_t>> reference;
  std::vector<std::size_t> live;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> key(0, 400), drop(0, 50), heuristic(0, 20), coin(0, 99);
  auto keyOf = [&](std::size_t id) { return D[id] + (withHeuristic ? H[id] : 0); };
  std::size_t next = 0, extracted = 0;

  auto extract = [&] {
    ASSERT_FALSE(heap.fh_isempty());
    const std::size_t id = heap.fh_extractmin();
    ASSERT_EQ(keyOf(id), reference.begin()->first) << "extraction " << extracted;
    ASSERT_EQ(reference.erase({keyOf(id), id}), 1u);
    handle[id] = nullptr;
    ++extracted;
  };
  for (std::size_t round = 0; round < rounds; ++round) {
    // Grow to the peak with inserts and decreases mixed in with extractions,
    // then drain.
    while (reference.size() < peak && next < capacity) {
      const int c = coin(rng);
      if (c < 55) {
        const std::size_t id = next++;
        D[id] = key(rng);
        H[id] = heuristic(rng);
        handle[id] = heap.fh_insert(id);
        reference.insert({keyOf(id), id});
        live.push_back(id);
      } else if (c < 90 && !reference.empty()) {
        std::size_t id = live[std::uniform_int_distribution<std::size_t>(0, live.size() - 1)(rng)];
        if (!handle[id]) continue;
        reference.erase({keyOf(id), id});
        D[id] -= drop(rng);
        heap.fh_replacedata(handle[id], id);
        reference.insert({keyOf(id), id});
      } else if (!reference.empty()) {
        extract();
      }
      ASSERT_EQ(heap.size(), reference.size());
    }
    while (!reference.empty()) extract();
    EXPECT_TRUE(heap.fh_isempty());
    live.clear();
  }
  // The consolidation table was regrown past its first 2^8 elements.
  EXPECT_GT(heap.tableSize(), 9u);
}

}  // namespace

TEST(FibHeap, MatchesAnOrderedMultisetOverLongRandomRuns) {
  runAgainstMultiset(1, 6, 3000, false);
  runAgainstMultiset(2, 3, 20000, false);
}

TEST(FibHeap, OrdersByDistancePlusHeuristic) { runAgainstMultiset(3, 4, 2000, true); }

TEST(FibHeap, DecreasingAKeyToTheMinimumMakesItTheMinimum) {
  std::vector<double> D = {5, 3, 8, 1, 9, 2};
  mex::fibheap heap(D.size(), mex::compare_points{D.data(), nullptr});
  std::vector<mex::fibheap_el*> h;
  for (std::size_t i = 0; i < D.size(); ++i) h.push_back(heap.fh_insert(i));
  EXPECT_EQ(heap.fh_extractmin(), 3u);  // consolidates the rest into trees
  D[4] = 0;                             // 9 -> 0, deep in a tree or a root
  heap.fh_replacedata(h[4], 4);
  EXPECT_EQ(heap.fh_extractmin(), 4u);
  D[2] = 2;  // ties with point 5: either comes first
  heap.fh_replacedata(h[2], 2);
  const std::size_t a = heap.fh_extractmin(), b = heap.fh_extractmin();
  EXPECT_EQ(std::set<std::size_t>({a, b}), std::set<std::size_t>({2, 5}));
  EXPECT_EQ(heap.fh_extractmin(), 1u);
  EXPECT_EQ(heap.fh_extractmin(), 0u);
  EXPECT_TRUE(heap.fh_isempty());
}

// The host's sparse index types all read the same graph: a path 0 - 1 - 2
// with a shortcut 0 -> 2 that only the heuristic run may leave open.
template <class Index>
void propagatesOverAPath() {
  // Columns: 0 -> {1: 1, 2: 5}, 1 -> {0: 1, 2: 1}, 2 -> {1: 1}.
  const std::vector<Index> rows = {1, 2, 0, 2, 1}, starts = {0, 2, 4, 5};
  const std::vector<double> w = {1, 5, 1, 1, 1};
  const mex::SparseColumns<Index> W{3, w.data(), rows.data(), starts.data()};
  mex::FrontPropagationInput in;
  in.start = {0};
  in.maxExtracted = 3;
  std::vector<double> D(3), S(3);
  mex::RecordingReporter reporter;
  mex::propagateFront(W, in, D.data(), S.data(), reporter);
  EXPECT_EQ(D, (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(S, (std::vector<double>{-1, -1, -1}));
  EXPECT_TRUE(reporter.warnings.empty());
}

TEST(FrontPropagation, ReadsEveryHostIndexType) {
  propagatesOverAPath<int>();
  propagatesOverAPath<long>();
  propagatesOverAPath<long long>();
  propagatesOverAPath<unsigned long>();
  propagatesOverAPath<unsigned long long>();
}

TEST(FrontPropagation, AnInconsistentHeuristicWarnsAndImprovesAFinishedPoint) {
  // 0 -> 1 (3), 0 -> 2 (1), 2 -> 1 (1), and H pushing 2 behind 1.
  const std::vector<long long> rows = {1, 2, 1}, starts = {0, 2, 2, 3};
  const std::vector<double> w = {3, 1, 1}, H = {0, 0, 10};
  const mex::SparseColumns<long long> W{3, w.data(), rows.data(), starts.data()};
  mex::FrontPropagationInput in;
  in.start = {0};
  in.maxExtracted = 3;
  in.H = H.data();
  std::vector<double> D(3), S(3);
  mex::RecordingReporter reporter;
  mex::propagateFront(W, in, D.data(), S.data(), reporter);
  // 1 (key 3) finishes before 2 (key 1 + 10); then 2 improves it to 2.
  EXPECT_EQ(D, (std::vector<double>{0, 2, 1}));
  ASSERT_EQ(reporter.warnings.size(), 1u);
  EXPECT_EQ(reporter.warnings[0], "The update is not monotone");
}
