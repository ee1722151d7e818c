/*
 * Finds shortest paths from one node with Dijkstra's algorithm. The heap hands out the queued node
 * with the smallest distance, its edges may improve its neighbours, and each improvement updates
 * the distance, the predecessor and the heap together. validate runs first, since the loop reads
 * the edges through the accessors for a validated graph.
 */
#include "GrayGraphDistances.h"

#include "DoubleRange.h"
#include "pqueue.h"

#include <cmath>
#include <limits>
#include <vector>

namespace kelvane::mex {

double node_dist(const GrayNodeArray& nodes, std::size_t r, std::size_t m, const double dimDist[3]) {
  const double dx = (nodes.x(r) - nodes.x(m)) * dimDist[0];
  const double dy = (nodes.y(r) - nodes.y(m)) * dimDist[1];
  const double dz = (nodes.z(r) - nodes.z(m)) * dimDist[2];
  return length3(dx, dy, dz);  // right for lengths from 1e-308 to 1e308
}

std::size_t grayGraphDistances(const GrayMatterGraph& graph, const GraphDistanceOptions& options, double* dist,
                               double* lastNodeList) {
  graph.validate();
  const std::size_t n = graph.numNodes();
  const double infinity = std::numeric_limits<double>::infinity();
  const double radius = options.radius == 0 ? infinity : options.radius;
  // The working distances and finished marks (rows 7 and 8 of the node array
  // in the module's first form) live here, so the caller's array is untouched.
  std::vector<double> distance(n, infinity);
  std::vector<char> finished(n, 0);
  for (std::size_t k = 0; k < n; ++k) lastNodeList[k] = 0;

  pqueue heap = make_pqueue(n);
  distance[options.start] = 0;
  heap.pqueue_insert(options.start, 0);
  std::size_t reached = 0;
  while (!heap.empty()) {
    const std::size_t r = heap.pqueue_extract_min();
    finished[r] = 1;
    ++reached;
    const EdgeRange edges = graph.edgesOfValidated(r);
    for (std::size_t j = edges.first; j < edges.first + edges.count; ++j) {
      const std::size_t m = graph.neighbourValidated(j);
      // A finished node has left the heap, so it must not reach pqueue_deckey.
      if (finished[m]) continue;
      const double length =
          graph.hasLengths() ? graph.lengthValidated(j) : node_dist(graph.nodes(), r, m, options.dimDist);
      const double candidate = distance[r] + length;
      // Equality is refused: with radius 5 a route of 5 is dropped. NaN and infinite candidates
      // fail too, even without a limit.
      if (!(candidate < radius)) continue;
      // Infinity means the node has not been queued yet; accepted candidates are finite, so a node
      // is inserted at most once.
      if (distance[m] == infinity) {
        distance[m] = candidate;
        lastNodeList[m] = static_cast<double>(r + 1);
        heap.pqueue_insert(m, candidate);
      } else if (candidate < distance[m]) {
        distance[m] = candidate;
        lastNodeList[m] = static_cast<double>(r + 1);
        heap.pqueue_deckey(m, candidate);
      }
    }
  }
  for (std::size_t k = 0; k < n; ++k) dist[k] = finished[k] ? distance[k] : options.noVal;
  return reached;
}

}  // namespace kelvane::mex
