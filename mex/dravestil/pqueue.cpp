/*
 * A binary min-heap of nodes with a table from node to heap slot, so a key can be lowered without
 * a search. Insert and decrease both end in siftUp; extraction moves the last entry down from the
 * root.
 */
#include "pqueue.h"

#include <cassert>

namespace kelvane::mex {

pqueue::pqueue(std::size_t capacity) : m_slot(capacity, kNone) { m_heap.reserve(capacity); }

void pqueue::siftUp(std::size_t slot, Entry e) {
  while (slot > 0) {
    const std::size_t parent = (slot - 1) / 2;
    if (!(m_heap[parent].key > e.key)) break;
    place(slot, m_heap[parent]);
    slot = parent;
  }
  place(slot, e);
}

void pqueue::pqueue_insert(std::size_t node, double key) {
  assert(node < m_slot.size() && m_slot[node] == kNone);
  m_heap.push_back({key, node});
  siftUp(m_heap.size() - 1, {key, node});
}

void pqueue::pqueue_deckey(std::size_t node, double key) {
  const std::size_t slot = m_slot[node];
  assert(slot != kNone && !(key > m_heap[slot].key));
  siftUp(slot, {key, node});
}

std::size_t pqueue::pqueue_extract_min() {
  if (m_heap.empty()) return kNone;
  const std::size_t min = m_heap[0].node;
  m_slot[min] = kNone;
  const Entry last = m_heap.back();
  m_heap.pop_back();
  const std::size_t count = m_heap.size();
  if (count == 0) return min;
  std::size_t slot = 0;
  for (;;) {
    const std::size_t left = 2 * slot + 1, right = left + 1;
    std::size_t choice = slot;
    // The last entry fills the gap at the root: the smaller child moves up until neither child is
    // smaller than that entry. With last key 7 and children 3 and 5, 3 moves up.
    double choiceKey = last.key;
    if (left < count && choiceKey > m_heap[left].key) {
      choice = left;
      choiceKey = m_heap[left].key;
    }
    if (right < count && choiceKey > m_heap[right].key) choice = right;
    if (choice == slot) break;
    place(slot, m_heap[choice]);
    slot = choice;
  }
  place(slot, last);
  return min;
}

}  // namespace kelvane::mex
