#include "VertexRingBuilder.h"

#include "InterruptCheck.h"

#include <limits>

namespace kelvane::mex {

namespace {

struct VertexPair {
  std::size_t first;
  std::size_t second;
};

// The ordered pairs of every vertex, in face order, by vertex.
struct PairLists {
  std::vector<std::size_t> offset;
  std::vector<VertexPair> pair;

  PairLists(const std::vector<TriangleFace>& faces, std::size_t n) : offset(n + 1, 0), pair(3 * faces.size()) {
    for (const TriangleFace& f : faces) ++offset[f.a + 1], ++offset[f.b + 1], ++offset[f.c + 1];
    for (std::size_t i = 0; i < n; ++i) offset[i + 1] += offset[i];
    std::vector<std::size_t> next(offset.begin(), offset.end() - 1);
    for (const TriangleFace& f : faces) {
      pair[next[f.a]++] = {f.b, f.c};
      pair[next[f.b]++] = {f.c, f.a};
      pair[next[f.c]++] = {f.a, f.b};
    }
  }
};

// Builds one vertex's ring at a time into `out`. Membership marks hold the
// number of the vertex being built, so they need no clearing between rings.
// The pairs are also listed by first vertex (in pair order), so that growing
// the ring from its last vertex visits only the pairs that start there: a
// ring costs time in proportion to its pairs, whatever their order.
class RingBuilder {
 public:
  RingBuilder(std::size_t n, VertexRings& out)
      : m_inRing(n, kNone), m_isSecond(n, kNone), m_listed(n, kNone), m_head(n, kNone), m_out(out) {}

  void build(std::size_t vertex, const VertexPair* pairs, std::size_t p) {
    m_vertex = vertex;
    m_pairs = pairs;
    const std::size_t ringStart = m_out.vertex.size();
    m_nextSameFirst.assign(p, kNone);
    for (std::size_t k = p; k-- > 0;) {
      const std::size_t v = pairs[k].first;
      if (m_listed[v] == vertex) m_nextSameFirst[k] = m_head[v];
      m_listed[v] = vertex;
      m_head[v] = k;
    }
    for (std::size_t k = 0; k < p; ++k) m_isSecond[pairs[k].second] = vertex;
    std::size_t start = 0;
    bool bordered = false;
    for (std::size_t k = 0; k < p && !bordered; ++k)
      if (m_isSecond[pairs[k].first] != vertex) start = k, bordered = true;
    append(pairs[start].first);
    append(pairs[start].second);

    for (std::size_t round = bordered ? 1 : 2; round < p; ++round) {
      // One pass over the pairs in order, each taken whose first vertex is
      // the ring's last one at that point and whose second is new.
      bool grown = false;
      for (std::size_t k = nextFrom(m_out.vertex.back(), 0); k != kNone; k = nextFrom(m_out.vertex.back(), k + 1))
        grown = append(pairs[k].second);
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

  // The first pair at or after `from` that starts at v and ends at a vertex
  // not in the ring yet (kNone: none). A pair whose second vertex is in the
  // ring never qualifies again and leaves v's list.
  std::size_t nextFrom(std::size_t v, std::size_t from) {
    if (m_listed[v] != m_vertex) return kNone;
    std::size_t* link = &m_head[v];
    while (*link != kNone) {
      const std::size_t k = *link;
      if (inRing(m_pairs[k].second)) {
        *link = m_nextSameFirst[k];
        continue;
      }
      if (k >= from) return k;
      link = &m_nextSameFirst[k];
    }
    return kNone;
  }

  bool inRing(std::size_t v) const { return m_inRing[v] == m_vertex; }
  bool append(std::size_t v) {
    m_inRing[v] = m_vertex;
    m_out.vertex.push_back(v);
    return true;
  }

  std::vector<std::size_t> m_inRing;
  std::vector<std::size_t> m_isSecond;
  std::vector<std::size_t> m_listed;         // v's list below is this ring's
  std::vector<std::size_t> m_head;           // the first listed pair starting at v
  std::vector<std::size_t> m_nextSameFirst;  // per pair: the next listed with its first vertex
  VertexRings& m_out;
  const VertexPair* m_pairs = nullptr;
  std::size_t m_vertex = kNone;
};

}  // namespace

VertexRings orderedRings(const std::vector<TriangleFace>& faces, std::size_t n) {
  const PairLists lists(faces, n);
  VertexRings rings;
  rings.offset.reserve(n + 1);
  rings.vertex.reserve(lists.pair.size());
  RingBuilder builder(n, rings);
  InterruptCheck interrupt;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t p = lists.offset[i + 1] - lists.offset[i];
    interrupt.add(p + 1);
    if (p == 0)
      builder.empty();
    else
      builder.build(i, lists.pair.data() + lists.offset[i], p);
  }
  return rings;
}

}  // namespace kelvane::mex
