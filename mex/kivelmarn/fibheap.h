// kivelmarn's Fibonacci heap (Fredman and Tarjan). Elements come from one
// pool sized at construction, as each point enters the heap at most once.
// The order is that of a comparison on the live distance arrays, so a key is
// lowered by changing the array and calling fh_replacedata.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kelvane::mex {

// Points compare by D, or D + H when a heuristic is given (A*): -1 when a
// comes first, 1 when b does, 0 when equal (or unordered: NaN).
struct compare_points {
  const double* D = nullptr;
  const double* H = nullptr;

  int operator()(std::size_t a, std::size_t b) const {
    double ka = D[a], kb = D[b];
    if (H) {
      ka += H[a];
      kb += H[b];
    }
    return ka < kb ? -1 : (kb < ka ? 1 : 0);
  }
};

// Set up by fh_insert; the pool leaves its elements untouched until then.
struct fibheap_el {
  std::size_t data;
  fibheap_el* parent;
  fibheap_el* child;
  fibheap_el* left;
  fibheap_el* right;
  std::uint32_t degree;
  bool mark;  // lost a child since it became a child itself
};

class fibheap {
 public:
  // fh_makeheap: room for `capacity` insertions in all.
  explicit fibheap(std::size_t capacity, compare_points cmp = {});
  fibheap(const fibheap&) = delete;
  fibheap& operator=(const fibheap&) = delete;

  void fh_setcmp(compare_points cmp) { m_cmp = cmp; }
  // The new element's handle; valid until its data is extracted.
  fibheap_el* fh_insert(std::size_t data);
  bool fh_isempty() const { return m_min == nullptr; }
  // The data of a minimum element, which leaves the heap. Not when empty.
  std::size_t fh_extractmin();
  // Gives el new data (here: the same point after its distance fell) that
  // must not compare above the old; restores the heap order.
  void fh_replacedata(fibheap_el* el, std::size_t data);

  std::size_t size() const { return m_count; }
  // Slots of the consolidation table (one per degree).
  std::size_t tableSize() const { return m_table.size(); }

 private:
  int compare(const fibheap_el* a, const fibheap_el* b) const { return m_cmp(a->data, b->data); }
  void addRoot(fibheap_el* x);
  void link(fibheap_el* child, fibheap_el* parent);
  void cut(fibheap_el* x, fibheap_el* parent);
  void cascadingCut(fibheap_el* y);
  void consolidate();
  void checkTable();

  std::unique_ptr<fibheap_el[]> m_pool;
  std::size_t m_capacity;
  std::size_t m_used = 0;
  fibheap_el* m_min = nullptr;  // a root of smallest key; the root list runs through it
  std::size_t m_count = 0;
  std::vector<fibheap_el*> m_table;
  std::size_t m_tableBits = 0;
  compare_points m_cmp;
};

}  // namespace kelvane::mex
