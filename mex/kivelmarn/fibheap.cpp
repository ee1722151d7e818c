#include "fibheap.h"

#include "MexError.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <utility>

namespace kelvane::mex {

namespace {

void removeFromRing(fibheap_el* x) {
  x->left->right = x->right;
  x->right->left = x->left;
  x->left = x->right = x;
}

// Puts x into the ring of `at`, just before it.
void insertBefore(fibheap_el* at, fibheap_el* x) {
  x->right = at;
  x->left = at->left;
  at->left->right = x;
  at->left = x;
}

std::size_t bitLength(std::size_t n) {
  std::size_t bits = 0;
  for (; n; n >>= 1) ++bits;
  return bits;
}

}  // namespace

fibheap::fibheap(std::size_t capacity, compare_points cmp)
    : m_pool(new fibheap_el[capacity]), m_capacity(capacity), m_cmp(cmp) {}

void fibheap::addRoot(fibheap_el* x) {
  x->parent = nullptr;
  x->mark = false;
  if (!m_min) {
    x->left = x->right = x;
    m_min = x;
  } else {
    insertBefore(m_min, x);
  }
}

fibheap_el* fibheap::fh_insert(std::size_t data) {
  // Each point enters once, so the pool never runs out in kivelmarn.
  assert(m_used < m_capacity);
  if (m_used == m_capacity) throw Error("Error in heap pool allocation.");
  fibheap_el* x = &m_pool[m_used++];
  *x = fibheap_el{data, nullptr, nullptr, nullptr, nullptr, 0, false};
  addRoot(x);
  if (compare(x, m_min) < 0) m_min = x;
  ++m_count;
  return x;
}

std::size_t fibheap::fh_extractmin() {
  assert(m_min);
  fibheap_el* z = m_min;
  if (fibheap_el* c = z->child) {
    // The children join the root list, right after z.
    fibheap_el* x = c;
    do {
      x->parent = nullptr;
      x->mark = false;
      x = x->right;
    } while (x != c);
    fibheap_el* last = c->left;
    fibheap_el* next = z->right;
    z->right = c;
    c->left = z;
    last->right = next;
    next->left = last;
    z->child = nullptr;
  }
  if (z->right == z) {
    m_min = nullptr;
  } else {
    m_min = z->right;
    removeFromRing(z);
  }
  --m_count;
  if (m_min) consolidate();
  return z->data;
}

void fibheap::checkTable() {
  const std::size_t reach = m_tableBits >= std::numeric_limits<std::size_t>::digits - 1
                                ? std::numeric_limits<std::size_t>::max()
                                : std::size_t(1) << m_tableBits;
  if (!m_table.empty() && m_count <= reach) return;
  m_tableBits = std::max<std::size_t>(8, bitLength(m_count));
  m_table.assign(std::max(m_table.size(), m_tableBits + 1), nullptr);
}

void fibheap::link(fibheap_el* child, fibheap_el* parent) {
  child->parent = parent;
  child->mark = false;
  if (!parent->child) {
    child->left = child->right = child;
    parent->child = child;
  } else {
    insertBefore(parent->child, child);
  }
  ++parent->degree;
}

void fibheap::consolidate() {
  checkTable();
  // One walk over the roots, joining trees of equal degree (the larger root
  // under the smaller) until every degree holds one tree. The ring is not
  // kept up meanwhile: it is rebuilt from the table. Each root's right
  // neighbour is read before the root is touched; a root not yet reached is
  // never linked, so the rest of the walk stays intact.
  fibheap_el* const first = m_min;
  fibheap_el* w = first;
  do {
    fibheap_el* next = w->right;
    fibheap_el* x = w;
    std::size_t d = x->degree;
    while (d < m_table.size() && m_table[d]) {
      fibheap_el* y = m_table[d];
      if (compare(x, y) > 0) std::swap(x, y);
      link(y, x);
      m_table[d] = nullptr;
      ++d;
    }
    // Degrees can exceed the bit length of the count after cascading cuts
    // (up to about 1.44 times it); the table grows rather than overflows.
    if (d >= m_table.size()) m_table.resize(d + 1, nullptr);
    m_table[d] = x;
    w = next;
  } while (w != first);
  // The trees left, in degree order, form the new root list.
  m_min = nullptr;
  fibheap_el *head = nullptr, *last = nullptr;
  for (fibheap_el*& slot : m_table) {
    fibheap_el* x = slot;
    if (!x) continue;
    slot = nullptr;
    if (!head) {
      head = x;
    } else {
      last->right = x;
      x->left = last;
    }
    last = x;
    if (!m_min || compare(x, m_min) < 0) m_min = x;
  }
  head->left = last;
  last->right = head;
}

void fibheap::cut(fibheap_el* x, fibheap_el* parent) {
  if (x->right == x) {
    parent->child = nullptr;
  } else {
    if (parent->child == x) parent->child = x->right;
    removeFromRing(x);
  }
  --parent->degree;
  addRoot(x);
}

void fibheap::cascadingCut(fibheap_el* y) {
  while (fibheap_el* parent = y->parent) {
    if (!y->mark) {
      y->mark = true;
      return;
    }
    cut(y, parent);
    y = parent;
  }
}

void fibheap::fh_replacedata(fibheap_el* el, std::size_t data) {
  // A raised key would break the heap order; callers only lower keys.
  assert(m_cmp(data, el->data) <= 0);
  el->data = data;
  fibheap_el* parent = el->parent;
  if (parent && compare(el, parent) <= 0) {
    cut(el, parent);
    cascadingCut(parent);
  }
  if (!el->parent && compare(el, m_min) <= 0) m_min = el;
}

}  // namespace kelvane::mex
