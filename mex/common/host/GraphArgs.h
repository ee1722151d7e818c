// The gray-matter graph's arguments read from the host's arrays: classes and
// shapes checked, data through doubleData, indices through the graph's checks.
#pragma once

#include "GrayMatterGraph.h"
#include "mex.h"

#include <cstddef>
#include <vector>

namespace kelvane::mex {

// A node array: a real double array of at least minRows rows, one column a node.
GrayNodeArray nodeArrayArg(const mxArray* a, const char* name, std::size_t minRows);

// The graph of a node array (at least 5 rows) and an edge list: the two-row
// form when twoRowForm is allowed and the list has exactly 2 rows, else a
// vector of neighbour indices (one row or one column).
GrayMatterGraph graphArg(const GrayNodeArray& nodes, const mxArray* edges, const char* edgesName, bool twoRowForm);

// A one-row edge list: a real double vector (one row or one column, or
// empty) of neighbour indices; *entries receives its length.
const double* edgeVectorArg(const mxArray* a, const char* name, std::size_t* entries);

// The first `count` elements of a real double array of at least that many,
// as the 0-based nodes they name among numNodes nodes.
std::vector<std::size_t> nodeIndicesArg(const mxArray* a, const char* name, std::size_t count, std::size_t numNodes);

}  // namespace kelvane::mex
