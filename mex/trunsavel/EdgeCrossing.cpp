#include "EdgeCrossing.h"

#include "DoubleRange.h"

namespace kelvane::mex {

GrayEdge grayEdge(const double ends[2], std::size_t numNodes, const char* name) {
  return {checkedNodeIndex(ends[0], numNodes, {name, 0, 1}), checkedNodeIndex(ends[1], numNodes, {name, 0, 2})};
}

bool trunsavel(const GrayEdge& edge1, const GrayEdge& edge2, const GrayNodeArray& nodes) {
  double p[8] = {nodes.x(edge1.a), nodes.y(edge1.a), nodes.x(edge1.b), nodes.y(edge1.b),
                 nodes.x(edge2.a), nodes.y(edge2.a), nodes.x(edge2.b), nodes.y(edge2.b)};
  // The products below overflow from coordinates near 1e154 on and vanish
  // below 1e-154; the test does not depend on scale, so far from 1 it runs on
  // the coordinates scaled by a power of two.
  PowerOfTwoScale::forLargest(largestMagnitude(p, 8), kSquaresWindow).applyTo(p, 8);
  const double x1 = p[0], y1 = p[1], x2 = p[2], y2 = p[3], x3 = p[4], y3 = p[5], x4 = p[6], y4 = p[7];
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
