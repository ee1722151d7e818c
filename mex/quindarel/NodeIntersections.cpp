#include "NodeIntersections.h"

#include "EdgeCrossing.h"

#include <cmath>
#include <optional>

namespace kelvane::mex {

namespace {

// A node given as a 1-based double where "none" is allowed: nothing at or
// below 0, the 0-based node otherwise (refused beyond the node count or NaN).
std::optional<std::size_t> nodeOrNone(double value, const GrayMatterGraph& graph, const ArrayPlace& at) {
  if (std::trunc(value) <= 0) return std::nullopt;
  return checkedNodeIndex(value, graph.numNodes(), at);
}

}  // namespace

bool ksCheckNodeIntersections(std::size_t a, const GrayMatterGraph& graph) {
  const EdgeRange aEdges = graph.edgesOf(a);
  for (std::size_t i = aEdges.first; i < aEdges.first + aEdges.count; ++i) {
    const std::size_t b = graph.neighbour(i);
    const EdgeRange bEdges = graph.edgesOf(b);
    for (std::size_t j = bEdges.first; j < bEdges.first + bEdges.count; ++j) {
      const GrayEdge bc{b, graph.neighbour(j)};
      for (std::size_t k = aEdges.first; k < aEdges.first + aEdges.count; ++k)
        if (trunsavel({a, graph.neighbour(k)}, bc, graph.nodes())) return true;
    }
  }
  return false;
}

bool quindarel(double curNode, const GrayMatterGraph& graph) {
  const std::optional<std::size_t> node = nodeOrNone(curNode, graph, {"curNode", 0, 1});
  if (!node) return false;
  const EdgeRange r = graph.edgesOf(*node);
  for (std::size_t j = r.first; j < r.first + r.count; ++j) {
    const std::optional<std::size_t> v = nodeOrNone(graph.neighbourValue(j), graph, graph.edgePlace(1, j));
    if (v && ksCheckNodeIntersections(*v, graph)) return true;
  }
  return false;
}

}  // namespace kelvane::mex
