#include "KdTree.h"

#include <cassert>

namespace kelvane::mex {

KdTree::KdTree(const double* points, std::size_t count) : m_list(points, count) {
  assert(count > 0);
  m_root.init(m_list.front());
}

void KdTree::getNearestPoint(const double point[3], std::size_t& index, double& sqDist) {
  index = 0;
  sqDist = squaredDistance(m_list.front()->x, point);
  m_root.getNearestPoint(point, index, sqDist);
}

void nearestDestinations(const double* src, std::size_t M, const double* dest, std::size_t N, double* index,
                         double* sqDist) {
  KdTree tree(dest, N);
  for (std::size_t i = 0; i < M; ++i) {
    std::size_t k = 0;
    double d = 0;
    tree.getNearestPoint(src + 3 * i, k, d);
    index[i] = static_cast<double>(k + 1);
    if (sqDist) sqDist[i] = d;
  }
}

}  // namespace kelvane::mex
