#include "VertexRingBuilder.h"

#include "InterruptCheck.h"
#include "MexError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace mex = kelvane::mex;

namespace {

std::vector<std::size_t> ring(const mex::VertexRings& r, std::size_t i) {
  return std::vector<std::size_t>(r.begin(i), r.begin(i) + r.size(i));
}

// The rings' rule as first written: every round scans all of a vertex's
// pairs (time quadratic in the valence). The builder must give the same.
struct VertexPair {
  std::size_t first;
  std::size_t second;
};

// The ordered pairs of every vertex, in face order, by vertex.
struct PairLists {
  std::vector<std::size_t> offset;
  std::vector<VertexPair> pair;

  PairLists(const std::vector<mex::TriangleFace>& faces, std::size_t n) : offset(n + 1, 0), pair(3 * faces.size()) {
    for (const mex::TriangleFace& f : faces) ++offset[f.a + 1], ++offset[f.b + 1], ++offset[f.c + 1];
    for (std::size_t i = 0; i < n; ++i) offset[i + 1] += offset[i];
    std::vector<std::size_t> next(offset.begin(), offset.end() - 1);
    for (const mex::TriangleFace& f : faces) {
      pair[next[f.a]++] = {f.b, f.c};
      pair[next[f.b]++] = {f.c, f.a};
      pair[next[f.c]++] = {f.a, f.b};
    }
  }
};

// Builds one vertex's ring at a time into `out`. Membership marks hold the
// number of the vertex being built, so they need no clearing between rings.
class ReferenceRingBuilder {
 public:
  ReferenceRingBuilder(std::size_t n, mex::VertexRings& out) : m_inRing(n, kNone), m_isSecond(n, kNone), m_out(out) {}

  void build(std::size_t vertex, const VertexPair* pairs, std::size_t p) {
    m_vertex = vertex;
    const std::size_t ringStart = m_out.vertex.size();
    for (std::size_t k = 0; k < p; ++k) m_isSecond[pairs[k].second] = vertex;
    std::size_t start = 0;
    bool bordered = false;
    for (std::size_t k = 0; k < p && !bordered; ++k)
      if (m_isSecond[pairs[k].first] != vertex) start = k, bordered = true;
    append(pairs[start].first);
    append(pairs[start].second);

    for (std::size_t round = bordered ? 1 : 2; round < p; ++round) {
      bool grown = false;
      for (std::size_t k = 0; k < p; ++k)
        if (pairs[k].first == m_out.vertex.back() && !inRing(pairs[k].second)) grown = append(pairs[k].second);
      if (grown) continue;
      // The fan ends here: go on from the pairs not reached yet.
      for (std::size_t k = 0; k < p; ++k) {
        if (inRing(pairs[k].first)) continue;
        grown = append(pairs[k].first);
        if (!inRing(pairs[k].second)) append(pairs[k].second);
      }
      // Nothing left to add: every later round would repeat this one.
      if (!grown) break;
    }
    if (m_out.vertex.size() - ringStart < 2 * p) {
      for (std::size_t k = 0; k < p; ++k) {
        if (!inRing(pairs[k].first)) append(pairs[k].first);
        if (!inRing(pairs[k].second)) append(pairs[k].second);
      }
    }
    m_out.offset.push_back(m_out.vertex.size());
  }

  void empty() { m_out.offset.push_back(m_out.vertex.size()); }

 private:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  bool inRing(std::size_t v) const { return m_inRing[v] == m_vertex; }
  bool append(std::size_t v) {
    m_inRing[v] = m_vertex;
    m_out.vertex.push_back(v);
    return true;
  }

  std::vector<std::size_t> m_inRing;
  std::vector<std::size_t> m_isSecond;
  mex::VertexRings& m_out;
  std::size_t m_vertex = kNone;
};


mex::VertexRings referenceRings(const std::vector<mex::TriangleFace>& faces, std::size_t n) {
  const PairLists lists(faces, n);
  mex::VertexRings rings;
  ReferenceRingBuilder builder(n, rings);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t p = lists.offset[i + 1] - lists.offset[i];
    if (p == 0)
      builder.empty();
    else
      builder.build(i, lists.pair.data() + lists.offset[i], p);
  }
  return rings;
}

void expectSameRings(const std::vector<mex::TriangleFace>& faces, std::size_t n, const std::string& what) {
  const mex::VertexRings want = referenceRings(faces, n), got = mex::orderedRings(faces, n);
  ASSERT_EQ(got.offset, want.offset) << what;
  ASSERT_EQ(got.vertex, want.vertex) << what;
}

}  // namespace

// Under the sanitizer: pair lists and rings of vertices at either end of the
// index range, empty vertices, and faces that repeat a vertex.
TEST(VertexRingBuilder, FansBowTiesAndDegenerateFaces) {
  // 0-based: a closed fan around 0, an open one around 7, a vertex 6 in no face.
  const std::vector<mex::TriangleFace> faces = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 1},
                                                {7, 8, 9}, {7, 9, 10}, {7, 11, 12}};
  const mex::VertexRings r = mex::orderedRings(faces, 13);
  ASSERT_EQ(r.numVertices(), 13u);
  EXPECT_EQ(ring(r, 0), (std::vector<std::size_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(ring(r, 7), (std::vector<std::size_t>{8, 9, 10, 11, 12}));  // a bow tie
  EXPECT_EQ(r.size(6), 0u);
  EXPECT_EQ(ring(r, 12), (std::vector<std::size_t>{7, 11}));

  // A face that names one vertex twice, and one that names it three times.
  const mex::VertexRings d = mex::orderedRings({{0, 0, 1}, {2, 2, 2}}, 3);
  EXPECT_EQ(ring(d, 0), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(ring(d, 2), (std::vector<std::size_t>{2, 2}));  // the start pair as given
  EXPECT_EQ(mex::orderedRings({}, 0).numVertices(), 0u);
}

// Random faces over few vertices (non-manifold fans, repeated and degenerate
// faces), a closed and an open fan in shuffled and reversed order: the same
// rings as the rule's direct reading.
TEST(VertexRingBuilder, SameRingsAsTheRoundByRoundRule) {
  std::mt19937 random(44);
  for (int trial = 0; trial < 400; ++trial) {
    const std::size_t n = 2 + trial % 13, count = 1 + trial % 37;
    std::uniform_int_distribution<std::size_t> pick(0, n - 1);
    std::vector<mex::TriangleFace> faces(count);
    for (auto& f : faces) f = {pick(random), pick(random), pick(random)};
    expectSameRings(faces, n, "trial " + std::to_string(trial));
  }
  for (const std::size_t valence : {3u, 4u, 17u, 200u}) {
    for (const bool closed : {true, false}) {
      std::vector<mex::TriangleFace> fan;
      const std::size_t count = closed ? valence : valence - 1;
      for (std::size_t k = 0; k < count; ++k) fan.push_back({0, 1 + k, 1 + (k + 1) % valence});
      expectSameRings(fan, valence + 1, "fan in order");
      std::vector<mex::TriangleFace> reversed(fan.rbegin(), fan.rend());
      expectSameRings(reversed, valence + 1, "fan reversed");
      std::shuffle(fan.begin(), fan.end(), random);
      expectSameRings(fan, valence + 1, "fan shuffled");
    }
  }
}

// One vertex in 100,000 faces listed in reverse order: every face order costs
// time in proportion to the pairs (the round-by-round scan took seconds here;
// the test's time limit is the check).
TEST(VertexRingBuilder, HighValenceInReverseOrder) {
  constexpr std::size_t kValence = 100000;
  std::vector<mex::TriangleFace> fan;
  for (std::size_t k = kValence; k-- > 0;) fan.push_back({0, 1 + k, 1 + (k + 1) % kValence});
  const mex::VertexRings r = mex::orderedRings(fan, kValence + 1);
  ASSERT_EQ(r.size(0), kValence);
  // Closed fan: from the first face's pair, in the faces' cyclic order.
  const std::size_t* ring = r.begin(0);
  for (std::size_t j = 0; j < kValence; ++j) ASSERT_EQ(ring[j], 1 + (kValence - 1 + j) % kValence) << j;
}

namespace {
bool alwaysStop() { return true; }
}  // namespace

// Asked to stop, a long build ends with "interrupted.".
TEST(VertexRingBuilder, StopsWhenInterrupted) {
  std::vector<mex::TriangleFace> fan;
  for (std::size_t k = 0; k < 100000; ++k) fan.push_back({0, 1 + k, 1 + (k + 1) % 100000});
  const mex::InterruptSource previous = mex::setInterruptSource(&alwaysStop);
  try {
    mex::orderedRings(fan, 100001);
    ADD_FAILURE() << "not interrupted";
  } catch (const mex::Error& e) {
    EXPECT_STREQ(e.what(), "interrupted.");
  }
  mex::setInterruptSource(previous);
}
