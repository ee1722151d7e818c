// Shortest-path distances from one node of a gray-matter graph (Dijkstra
// with dravestil's binary heap), up to an optional radius.
#pragma once

#include "GrayMatterGraph.h"

#include <cstddef>

namespace kelvane::mex {

struct GraphDistanceOptions {
  std::size_t start = 0;                    // 0-based
  double dimDist[3] = {1, 1, 1};            // scale of x, y, z (one-row edge lists)
  double noVal = -1;                        // reported for nodes not reached
  double radius = 0;                        // routes must stay strictly shorter; 0: no limit
};

// The Euclidean distance of nodes r and m, each axis scaled by dimDist.
double node_dist(const GrayNodeArray& nodes, std::size_t r, std::size_t m, const double dimDist[3]);

// Validates the whole graph, then fills dist[k] (numNodes entries: the
// distance, or noVal when not reached) and lastNodeList[k] (the 1-based node
// k was last improved from; 0 for the start and nodes not reached). Returns
// the number of nodes reached, the start included. Edge lengths are the
// list's second row when it has one, else node_dist.
std::size_t grayGraphDistances(const GrayMatterGraph& graph, const GraphDistanceOptions& options, double* dist,
                               double* lastNodeList);

}  // namespace kelvane::mex
