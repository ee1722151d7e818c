// The planar crossing test of two gray-matter graph edges (trunsavel), which
// quindarel runs over a node's neighbourhood.
#pragma once

#include "GrayMatterGraph.h"

#include <cstddef>

namespace kelvane::mex {

// An edge between two nodes, 0-based.
struct GrayEdge {
  std::size_t a;
  std::size_t b;
};

// An edge given as two 1-based node indices (doubles, truncated): each is
// refused, named name(1) or name(2), unless it names one of numNodes nodes.
GrayEdge grayEdge(const double ends[2], std::size_t numNodes, const char* name);

// True when the two edges cross strictly inside both, on the nodes' x and y:
// never for edges of equal slope or sharing an end node (by index), so
// overlapping, touching and parallel edges do not cross.
bool trunsavel(const GrayEdge& edge1, const GrayEdge& edge2, const GrayNodeArray& nodes);

}  // namespace kelvane::mex
