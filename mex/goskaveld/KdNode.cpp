/*
 * Divides a linked list of points into nested boxes only where a search goes. A search expands
 * each node it enters, tries the nearer child first and skips a child whose box is no closer than
 * the best distance so far. Splitting relinks the same entries instead of copying them.
 */
#include "KdNode.h"

#include <cassert>
#include <cmath>

namespace kelvane::mex {

void KdNode::init(KdPoint* list) {
  assert(list);
  m_head = list;
  for (int k = 0; k < 3; ++k) m_min[k] = m_max[k] = list->x[k];
  for (const KdPoint* p = list->next; p; p = p->next) {
    for (int k = 0; k < 3; ++k) {
      if (p->x[k] < m_min[k])
        m_min[k] = p->x[k];
      else if (p->x[k] > m_max[k])
        m_max[k] = p->x[k];
    }
  }
}

void KdNode::expand() {
  if (m_expanded) return;
  m_expanded = true;
  double extent[3];
  for (int k = 0; k < 3; ++k) extent[k] = m_max[k] - m_min[k];
  if (extent[0] < 0) extent[0] = 0;
  int axis = 0;
  for (int k = 1; k < 3; ++k)
    if (extent[k] > extent[axis]) axis = k;
  if (extent[axis] == 0) return;
  // An extent beyond the double range (ends near +-1.8e308) halves each end.
  const double split = std::isinf(extent[axis]) ? m_min[axis] / 2 + m_max[axis] / 2
                                                 : m_min[axis] + extent[axis] / 2;
  std::size_t below = 0, total = 0;
  for (const KdPoint* p = m_head; p; p = p->next, ++total)
    if (p->x[axis] < split) ++below;
  if (below == 0 || below == total) {
    m_searchEach = true;
    return;
  }
  KdPoint* lists[2] = {nullptr, nullptr};
  for (KdPoint* p = m_head; p;) {
    // Saved before the push overwrites the link. Pushing at the front reverses the order, so of
    // two identical points the later column can come first after one split.
    KdPoint* next = p->next;
    KdPoint*& list = lists[p->x[axis] < split ? 0 : 1];
    p->next = list;
    list = p;
    p = next;
  }
  m_children = std::make_unique<KdNode[]>(2);
  // Neither list is empty, since below is neither 0 nor total here; init needs that.
  m_children[0].init(lists[0]);
  m_children[1].init(lists[1]);
  m_head = nullptr;  // its entries now belong to the children's lists
}

// Sums the squared gap to the box per axis: for a side from 2 to 5, q = 1 adds 1, q = 7 adds 4 and
// q = 3 adds 0.
double KdNode::getSqDistance(const double q[3]) const {
  double sum = 0;
  for (int k = 0; k < 3; ++k) {
    double d = 0;
    if (q[k] <= m_min[k])
      d = m_min[k] - q[k];
    else if (q[k] >= m_max[k])
      d = q[k] - m_max[k];
    sum += d * d;
  }
  return sum;
}

void KdNode::getNearestPoint(const double q[3], std::size_t& index, double& best) {
  expand();
  if (m_children) {
    const double d0 = m_children[0].getSqDistance(q), d1 = m_children[1].getSqDistance(q);
    const int first = d0 < d1 ? 0 : 1;
    const double dFirst = first == 0 ? d0 : d1, dSecond = first == 0 ? d1 : d0;
    if (best > dFirst) m_children[first].getNearestPoint(q, index, best);
    // best may have dropped in the first child, which is what lets this one be skipped.
    if (best > dSecond) m_children[1 - first].getNearestPoint(q, index, best);
  } else if (m_searchEach) {
    for (const KdPoint* p = m_head; p; p = p->next) {
      const double d = squaredDistance(p->x, q);
      if (d < best) {
        best = d;
        index = p->index;
      }
    }
  } else {
    // The box has shrunk to a single position, so its distance is the point's own.
    best = getSqDistance(q);
    index = m_head->index;
  }
}

}  // namespace kelvane::mex
