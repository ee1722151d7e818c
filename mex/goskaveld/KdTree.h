// goskaveld's k-d tree over the destination points, expanded lazily: a
// node splits when a search first visits it.
#pragma once

#include "KdNode.h"
#include "KdPointList.h"

#include <cstddef>

namespace kelvane::mex {

class KdTree {
 public:
  // points: 3 x count (count >= 1), finite; they must outlive the tree's use.
  KdTree(const double* points, std::size_t count);

  // The 0-based index of the nearest point to `point` and its squared
  // distance; of equally near points the one found first.
  void getNearestPoint(const double point[3], std::size_t& index, double& sqDist);

 private:
  KdPointList m_list;
  KdNode m_root;
};

// For each of the M source points (3 x M) the nearest of the N destination
// points (3 x N, N >= 1): index[i] 1-based, sqDist[i] (may be null). Any
// finite coordinates give the right index (the search scales them by a power
// of two when far from 1); a squared distance beyond the double range is Inf.
void nearestDestinations(const double* src, std::size_t M, const double* dest, std::size_t N, double* index,
                         double* sqDist);

}  // namespace kelvane::mex
