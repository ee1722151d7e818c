#include "EdgeCrossing.h"

namespace kelvane::mex {

GrayEdge grayEdge(const double ends[2], std::size_t numNodes, const char* name) {
  return {checkedNodeIndex(ends[0], numNodes, {name, 0, 1}), checkedNodeIndex(ends[1], numNodes, {name, 0, 2})};
}

bool trunsavel(const GrayEdge& edge1, const GrayEdge& edge2, const GrayNodeArray& nodes) {
  const double x1 = nodes.x(edge1.a), y1 = nodes.y(edge1.a);
  const double x2 = nodes.x(edge1.b), y2 = nodes.y(edge1.b);
  const double x3 = nodes.x(edge2.a), y3 = nodes.y(edge2.a);
  const double x4 = nodes.x(edge2.b), y4 = nodes.y(edge2.b);
  // Vertical edges have infinite slopes: two of the same sign are equal.
  if ((y1 - y2) / (x1 - x2) == (y3 - y4) / (x3 - x4)) return false;
  if (edge1.a == edge2.a || edge1.a == edge2.b || edge1.b == edge2.a || edge1.b == edge2.b) return false;
  const double g = (x2 - x1) * (y3 - y4) - (x3 - x4) * (y2 - y1);
  if (g == 0) return false;  // parallel after all (e.g. opposite vertical edges)
  const double s = ((y3 - y4) * (x3 - x1) - (x3 - x4) * (y3 - y1)) / g;
  const double t = ((x2 - x1) * (y3 - y1) - (y2 - y1) * (x3 - x1)) / g;
  return 0 < s && s < 1 && 0 < t && t < 1;
}

}  // namespace kelvane::mex
