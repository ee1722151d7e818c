// Per-node sums of a value over the node's neighbours in a gray-matter edge
// list, the nodes' edge counts and first entries given as two vectors.
#pragma once

#include <cstddef>

namespace kelvane::mex {

// The n nodes' inputs: values[j], firstEdge[j] (1-based) and numEdges[j] for
// node j; edges holds `entries` 1-based neighbour indices.
struct NeighbourSumInput {
  const double* values;
  std::size_t n;
  const double* edges;
  std::size_t entries;
  const double* firstEdge;
  const double* numEdges;
};

// sums[i] = the sum of values[j] over node i's neighbours j, in edge-list
// order (0 without edges). Counts, first entries and neighbours are checked
// as they are read; messages name them (numEdges(i), firstEdge(i), edges(j)).
void sumOverNeighbours(const NeighbourSumInput& in, double* sums);

}  // namespace kelvane::mex
