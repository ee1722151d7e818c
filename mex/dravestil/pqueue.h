// The binary heap of dravestil's search, its tie rules exact: they decide
// which of several equal routes a node is reached by (lastNodeList).
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

namespace kelvane::mex {

// A min-heap of nodes 0 .. capacity - 1 by key, each node in it at most once,
// with each node's slot kept for decrease-key. Sifting up moves a node above
// its parent only while the parent's key is strictly greater; sifting down
// takes the left child only when it is strictly smaller than the node, then
// the right child when it is strictly smaller than that choice.
class pqueue {
 public:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  explicit pqueue(std::size_t capacity);

  bool empty() const { return m_heap.empty(); }
  std::size_t size() const { return m_heap.size(); }
  // node must not be in the heap.
  void pqueue_insert(std::size_t node, double key);
  // node must be in the heap; key must not exceed its key.
  void pqueue_deckey(std::size_t node, double key);
  // The node of smallest key, removed; kNone when empty.
  std::size_t pqueue_extract_min();

 private:
  struct Entry {
    double key;
    std::size_t node;
  };

  void siftUp(std::size_t slot, Entry e);
  void place(std::size_t slot, const Entry& e) {
    m_heap[slot] = e;
    m_slot[e.node] = slot;
  }

  std::vector<Entry> m_heap;
  std::vector<std::size_t> m_slot;
};

inline pqueue make_pqueue(std::size_t capacity) { return pqueue(capacity); }

}  // namespace kelvane::mex
