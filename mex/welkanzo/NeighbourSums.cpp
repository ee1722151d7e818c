/*
 * Walks each node's range of the shared edge list and adds up the values its entries point to; a
 * bad entry can be found after earlier nodes' sums are written.
 */
#include "NeighbourSums.h"

#include "GrayMatterGraph.h"

namespace kelvane::mex {

void sumOverNeighbours(const NeighbourSumInput& in, double* sums) {
  for (std::size_t i = 0; i < in.n; ++i) {
    const EdgeRange r = checkedEdgeRange(in.numEdges[i], {"numEdges", 0, i + 1}, in.firstEdge[i],
                                         {"firstEdge", 0, i + 1}, in.entries, "edges");
    double sum = 0;
    for (std::size_t j = r.first; j < r.first + r.count; ++j)
      sum += in.values[checkedNodeIndex(in.edges[j], in.n, {"edges", 0, j + 1})];
    sums[i] = sum;
  }
}

}  // namespace kelvane::mex
