#include "KdTree.h"

#include "DoubleRange.h"

#include <cassert>
#include <vector>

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
  // Squared distances overflow from coordinates near 1e154 on and lose their
  // digits below 1e-154: far from 1 the search compares the distances of
  // copies scaled by a power of two (which orders them as the originals).
  const PowerOfTwoScale scale =
      PowerOfTwoScale::forLargest(largestMagnitude(dest, 3 * N, largestMagnitude(src, 3 * M)), kSquaresWindow);
  std::vector<double> scaledSrc, scaledDest;
  const double* s = src;
  const double* d = dest;
  if (!scale.isIdentity()) {
    scaledSrc = scale.scaledCopy(src, 3 * M);
    scaledDest = scale.scaledCopy(dest, 3 * N);
    s = scaledSrc.data();
    d = scaledDest.data();
  }
  KdTree tree(d, N);
  for (std::size_t i = 0; i < M; ++i) {
    std::size_t k = 0;
    double sq = 0;
    tree.getNearestPoint(s + 3 * i, k, sq);
    index[i] = static_cast<double>(k + 1);
    // Taken again from the original coordinates: right wherever it is
    // representable, Inf beyond the double range.
    if (sqDist) sqDist[i] = scale.isIdentity() ? sq : squaredDistance(dest + 3 * k, src + 3 * i);
  }
}

}  // namespace kelvane::mex
