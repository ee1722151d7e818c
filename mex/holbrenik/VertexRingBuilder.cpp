#include "VertexRingBuilder.h"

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
class RingBuilder {
 public:
  RingBuilder(std::size_t n, VertexRings& out) : m_inRing(n, kNone), m_isSecond(n, kNone), m_out(out) {}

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
  VertexRings& m_out;
  std::size_t m_vertex = kNone;
};

}  // namespace

VertexRings orderedRings(const std::vector<TriangleFace>& faces, std::size_t n) {
  const PairLists lists(faces, n);
  VertexRings rings;
  rings.offset.reserve(n + 1);
  rings.vertex.reserve(lists.pair.size());
  RingBuilder builder(n, rings);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t p = lists.offset[i + 1] - lists.offset[i];
    if (p == 0)
      builder.empty();
    else
      builder.build(i, lists.pair.data() + lists.offset[i], p);
  }
  return rings;
}

}  // namespace kelvane::mex
