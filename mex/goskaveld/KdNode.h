// A node of goskaveld's k-d tree: the bounding box of its points and, once a
// search first visits it, two children splitting its widest axis in half.
#pragma once

#include "KdPointList.h"

#include <cstddef>
#include <memory>

namespace kelvane::mex {

class KdNode {
 public:
  // Takes the (non-empty) list and computes its box.
  void init(KdPoint* list);
  // Splits once: points strictly below the middle of the widest extent go to
  // child 0, the rest to child 1. A node of one point (or identical points)
  // stays a leaf, and so does one whose middle rounds onto an end of its
  // extent (points 2 apart at 2^53): one child would be empty.
  void expand();
  // Improves (index, best) with this node's points: children nearer first
  // (child 1 on a tie), each only while best exceeds its box distance.
  void getNearestPoint(const double q[3], std::size_t& index, double& best);
  // Squared distance from q to the box (0 inside).
  double getSqDistance(const double q[3]) const;

  bool isLeaf() const { return m_expanded && !m_children; }

 private:
  double m_min[3] = {0, 0, 0};
  double m_max[3] = {0, 0, 0};
  bool m_expanded = false;
  bool m_searchEach = false;  // a leaf of distinct points: compared one by one
  KdPoint* m_head = nullptr;
  std::unique_ptr<KdNode[]> m_children;  // none, or exactly two
};

}  // namespace kelvane::mex
