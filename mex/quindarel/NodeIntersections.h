// Whether the edges around a gray-matter graph node cross in the x-y plane,
// checking each index as it is followed (the module runs once per node from
// MATLAB loops, so the whole graph is not validated on every call).
#pragma once

#include "GrayMatterGraph.h"

#include <cstddef>

namespace kelvane::mex {

// True when an edge (a, d) of node a (0-based) crosses an edge (b, c) of one
// of a's neighbours b.
bool ksCheckNodeIntersections(std::size_t a, const GrayMatterGraph& graph);

// True when ksCheckNodeIntersections finds a crossing around a neighbour of
// curNode. curNode and the neighbour entries are 1-based, truncated toward
// zero; one at or below 0 names no node (no crossing), one above the node
// count is refused.
bool quindarel(double curNode, const GrayMatterGraph& graph);

}  // namespace kelvane::mex
