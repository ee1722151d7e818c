/*
 * Turns host arrays into a node array, an edge list and 0-based node indices, throwing a refusal
 * that names the argument when class or shape is wrong. A caller makes the node array first, since
 * graphArg takes it along with the edges.
 */
#include "GraphArgs.h"

#include "MexArgs.h"
#include "TextFormat.h"

#include <string>

namespace kelvane::mex {

GrayNodeArray nodeArrayArg(const mxArray* a, const char* name, std::size_t minRows) {
  const std::string refusal = formatString("%s must be a real double array of at least %zu rows.", name, minRows);
  // A minimum of 0 leaves only the class test here. The rows are tested next, as an element count
  // cannot show them: a 1 x 20 array has 20 elements but one row.
  const double* data = doubleData(a, 0, refusal.c_str());
  if (rows(a) < minRows) throw Error::verbatim(refusal);
  return GrayNodeArray(data, rows(a), columns(a), name);
}

namespace {

// Empty arrays pass whatever their shape, so a 0 x 0 edge list counts as a vector with no entries.
bool isVector(const mxArray* a) { return rows(a) == 1 || columns(a) == 1 || isEmpty(a); }

}  // namespace

const double* edgeVectorArg(const mxArray* a, const char* name, std::size_t* entries) {
  const std::string refusal = formatString("%s must be a real double vector.", name);
  const double* data = doubleData(a, 0, refusal.c_str());
  if (!isVector(a)) throw Error::verbatim(refusal);
  *entries = numElements(a);
  return data;
}

GrayMatterGraph graphArg(const GrayNodeArray& nodes, const mxArray* edges, const char* edgesName, bool twoRowForm) {
  if (!twoRowForm) {
    std::size_t entries = 0;
    const double* data = edgeVectorArg(edges, edgesName, &entries);
    return GrayMatterGraph(nodes, data, 1, entries, edgesName);
  }
  const std::string refusal = formatString("%s must be a real double vector or 2-row array.", edgesName);
  const double* data = doubleData(edges, 0, refusal.c_str());
  // Tested before the vector shape, so a 2 x 1 array is one two-row column here, not two neighbour
  // indices; a 1 x 2 array is a vector of two.
  if (rows(edges) == 2) return GrayMatterGraph(nodes, data, 2, columns(edges), edgesName);
  if (!isVector(edges)) throw Error::verbatim(refusal);
  return GrayMatterGraph(nodes, data, 1, numElements(edges), edgesName);
}

std::vector<std::size_t> nodeIndicesArg(const mxArray* a, const char* name, std::size_t count, std::size_t numNodes) {
  const std::string refusal = count == 1 ? formatString("%s must be a real double node index.", name)
                                         : formatString("%s must be a real double array of %zu node indices.", name, count);
  const double* data = doubleData(a, count, refusal.c_str());
  std::vector<std::size_t> nodes(count);
  // doubleData has ensured at least count elements; those beyond count are ignored. The position
  // handed on is 1-based.
  for (std::size_t k = 0; k < count; ++k) nodes[k] = checkedNodeIndex(data[k], numNodes, {name, 0, k + 1});
  return nodes;
}

}  // namespace kelvane::mex
