// The destination points of goskaveld's tree as one linked list, whose
// entries the tree's nodes relink into their own lists as they split.
#pragma once

#include <cstddef>
#include <vector>

namespace kelvane::mex {

struct KdPoint {
  double x[3];
  std::size_t index;  // 0-based column of the point
  KdPoint* next;
};

class KdPointList {
 public:
  // points: 3 x count, one point per column; the list runs in column order.
  KdPointList(const double* points, std::size_t count) : m_entries(count) {
    for (std::size_t i = 0; i < count; ++i) {
      KdPoint& e = m_entries[i];
      for (int k = 0; k < 3; ++k) e.x[k] = points[3 * i + k];
      e.index = i;
      e.next = i + 1 < count ? &m_entries[i + 1] : nullptr;
    }
  }
  KdPointList(const KdPointList&) = delete;
  KdPointList& operator=(const KdPointList&) = delete;

  // Column 0's entry: the list's head until nodes relink the entries.
  KdPoint* front() { return m_entries.empty() ? nullptr : m_entries.data(); }

 private:
  std::vector<KdPoint> m_entries;
};

// The squared distance of two points, axis by axis (x, y, z).
inline double squaredDistance(const double a[3], const double b[3]) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace kelvane::mex
