#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "DTIBlockVector.h"
#include "DTIPathway.h"

namespace {

using List = DTIBlockVector<double>;

// The same edits on the list and on a std::vector, from an empty list and
// from a list placed in a block slice: the values always agree.
TEST(DTIBlockVector, EditsMatchTheVectorWhetherOwnedOrInASlice) {
  for (bool slice : {false, true}) {
    SCOPED_TRACE(slice);
    DTIBlockCarver<double> carver(0, true);  // unknown size: megabyte blocks
    List l;
    std::vector<double> v;
    if (slice) {
      l.reserveFrom(carver, 5);
      ASSERT_TRUE(l.inSharedBlock());
      EXPECT_EQ(l.capacity(), 5u);
    }
    std::mt19937 rng(7);
    for (int step = 0; step < 400; ++step) {
      const double x = step * 0.5;
      switch (rng() % 8) {
        case 0: l.push_back(x); v.push_back(x); break;
        case 1: {
          const std::size_t at = l.empty() ? 0 : rng() % l.size();
          l.insert(l.begin() + at, x);
          v.insert(v.begin() + static_cast<long>(at), x);
          break;
        }
        case 2: if (!l.empty()) { const std::size_t i = rng() % l.size(); l.erase(l.begin() + i); v.erase(v.begin() + static_cast<long>(i)); } break;
        case 3: { const std::size_t n = rng() % 12; l.resize(n, x); v.resize(n, x); } break;
        case 4: { const std::vector<double> more{x, x + 1, x + 2}; l.insert(l.end(), more.begin(), more.end()); v.insert(v.end(), more.begin(), more.end()); } break;
        case 5: if (!l.empty()) { l.insert(l.begin(), l.begin(), l.end()); v.insert(v.begin(), v.begin(), v.end()); } break;  // a range of its own
        case 6: l.assign(3, x); v.assign(3, x); break;
        default: if (!l.empty()) { l.back() = x; v.back() = x; } break;
      }
      ASSERT_EQ(l, v) << "step " << step;
    }
  }
}

TEST(DTIBlockVector, ASliceKeepsItsValuesWhenItOutgrowsTheSlice) {
  DTIBlockCarver<double> carver(0, true);
  List l;
  l.reserveFrom(carver, 3);
  l.assign({1, 2, 3});
  ASSERT_TRUE(l.inSharedBlock());
  const double* before = l.data();
  l.push_back(4);  // past the slice: the values move to a buffer of the list's own
  EXPECT_FALSE(l.inSharedBlock());
  EXPECT_NE(l.data(), before);
  EXPECT_EQ(l, (std::vector<double>{1, 2, 3, 4}));
}

TEST(DTIBlockVector, CopiesOwnTheirValuesAndSlicesDoNotOverlap) {
  DTIBlockCarver<double> carver(0, true);
  List a, b;
  a.reserveFrom(carver, 2);
  b.reserveFrom(carver, 2);
  a.assign({1, 2});
  b.assign({3, 4});
  List c = a;
  c[0] = 9;
  EXPECT_FALSE(c.inSharedBlock());
  EXPECT_EQ(a, (std::vector<double>{1, 2}));
  EXPECT_EQ(b, (std::vector<double>{3, 4}));
  List moved = std::move(a);
  EXPECT_TRUE(moved.inSharedBlock());
  EXPECT_EQ(moved, (std::vector<double>{1, 2}));
}

TEST(DTIBlockVector, ZerosFromAnUnpopulatedBlockReadAsZerosAndTakeValues) {
  DTIBlockCarver<double> zeros(100000, false);
  List l;
  l.assignZerosFrom(zeros, 100000);
  ASSERT_TRUE(l.inSharedBlock());
  ASSERT_EQ(l.size(), 100000u);
  for (double x : l) ASSERT_EQ(x, 0.0);
  l[500] = 2.5;
  EXPECT_EQ(l[500], 2.5);
}

// Zeros are zeros whatever the carver: a populating carver may hand out a
// kept block that holds a former load's values. Room for writing keeps no
// such promise, and takes the same slice.
TEST(DTIBlockVector, ZerosFromAPopulatingCarverAreZerosAfterAKeptBlocksLoad) {
  constexpr std::size_t n = 200000;  // a kept block (1 MiB at least) serves the next load
  for (bool forWriting : {false, true}) {
    DTIMemoryBlock::releaseKept();
    {
      DTIBlockCarver<double> first(0, true);
      List l;
      l.assignZerosFrom(first, n);
      ASSERT_TRUE(l.inSharedBlock());
      std::fill(l.begin(), l.end(), 42.0);
    }  // the block is let go, and kept
    DTIBlockCarver<double> second(0, true);
    List l;
    if (forWriting) {
      double* at = l.assignForWritingFrom(second, n);
      ASSERT_EQ(at, &l[0]);
      ASSERT_EQ(l.size(), n);
      continue;
    }
    l.assignZerosFrom(second, n);
    ASSERT_TRUE(l.inSharedBlock());
    ASSERT_EQ(l.size(), n);
    EXPECT_EQ(std::count(l.begin(), l.end(), 0.0), static_cast<std::ptrdiff_t>(n));
  }
  // Without a carver's block (a small load stays on the heap): zeros too.
  DTIBlockCarver<double> small(10, true);
  List h;
  double* at = h.assignForWritingFrom(small, 10);
  EXPECT_FALSE(h.inSharedBlock());
  EXPECT_EQ(at, &h[0]);
  EXPECT_EQ(std::count(h.begin(), h.end(), 0.0), 10);
}

// Room a reader writes through at once: an empty list takes a slice of the
// carver's block, a list that holds values already (or has no carver) grows
// on the heap, keeping them.
TEST(DTIBlockVector, AppendForWritingTakesASliceOnlyForAnEmptyList) {
  DTIBlockCarver<double> carver(0, true);
  List l;
  double* at = l.appendForWriting(&carver, 3);
  ASSERT_TRUE(l.inSharedBlock());
  ASSERT_EQ(at, l.data());
  for (int i = 0; i < 3; ++i) at[i] = i + 0.5;
  at = l.appendForWriting(&carver, 2);
  EXPECT_FALSE(l.inSharedBlock());
  ASSERT_EQ(at, l.data() + 3);
  at[0] = 7;
  at[1] = 8;
  EXPECT_EQ(l, (std::vector<double>{0.5, 1.5, 2.5, 7, 8}));
  List heap;
  heap.appendForWriting(nullptr, 4)[3] = 1;
  EXPECT_FALSE(heap.inSharedBlock());
  EXPECT_EQ(heap.size(), 4u);
  EXPECT_EQ(heap[3], 1.0);
  EXPECT_EQ(List().appendForWriting(&carver, 0), nullptr);
}

// A kept block a little shorter than a later load asks for serves it only
// while its slices fit: a slice never runs past the end of its block.
TEST(DTIBlockVector, AKeptBlockTooShortForTheSliceIsNotTaken) {
  DTIMemoryBlock::releaseKept();
  {
    DTIBlockCarver<double> first(300000, true);
    List l;
    std::fill_n(l.appendForWriting(&first, 300000), 300000, 1.0);  // all written: kept when let go
    ASSERT_TRUE(l.inSharedBlock());
  }
  DTIBlockCarver<double> next(500000, true);  // asks for more than the kept block holds, not twice as much
  std::shared_ptr<DTIMemoryBlock> block;
  const double* at = next.take(500000, block);
  ASSERT_NE(at, nullptr);
  EXPECT_LE(reinterpret_cast<const unsigned char*>(at + 500000), block->data() + block->size());
  DTIMemoryBlock::releaseKept();
}

int mappings() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  int n = 0;
  while (std::getline(maps, line)) ++n;
  return n;
}

// Loads of unknown size take megabyte blocks and use a few points of them:
// what they leave is trimmed to a page, not kept, so that thousands of them
// in one process do not add up to the system's limit on mappings.
TEST(DTIBlockVector, ManySmallLoadsKeepNoMappings) {
  DTIMemoryBlock::releaseKept();
  const int before = mappings();
  for (int load = 0; load < 300; ++load) {
    DTIBlockCarver<double> carver(0, true);
    List l;
    std::fill_n(l.appendForWriting(&carver, 20), 20, 1.0);
    ASSERT_TRUE(l.inSharedBlock());
  }
  EXPECT_LT(mappings() - before, static_cast<int>(DTIMemoryBlock::keptBlocksAtMost) + 8);
  DTIMemoryBlock::releaseKept();
}

TEST(DTIBlockVector, SmallLoadsStayOnTheHeap) {
  DTIBlockCarver<double> carver(10, true);
  List l;
  l.reserveFrom(carver, 10);
  EXPECT_FALSE(l.inSharedBlock());
  EXPECT_GE(l.capacity(), 10u);
}

}  // namespace
