/*
 * Checks a graph held in arrays of doubles while it is being walked: a node's count and first
 * entry become a range of the edge list, and an entry in that range gives a neighbour and, in
 * two-row lists, a length. A value that fails throws an Error naming its 1-based place. The graph
 * keeps pointers to the arrays, so they have to outlive it.
 */
#include "GrayMatterGraph.h"

#include "Conversions.h"
#include "MexError.h"
#include "TextFormat.h"

#include <cassert>
#include <cmath>

namespace kelvane::mex {

std::string ArrayPlace::text() const {
  return row == 0 ? formatString("%s(%zu)", name, column) : formatString("%s(%zu, %zu)", name, row, column);
}

EdgeRange checkedEdgeRange(double count, const ArrayPlace& countAt, double first, const ArrayPlace& firstAt,
                           std::size_t entries, const char* listName) {
  const double n = std::trunc(count);
  // Negated so that NaN is refused too; -0.5 truncates to zero and passes as no edges.
  if (!(n >= 0 && n <= static_cast<double>(entries)))
    throw Error("%s = %g is not an edge count within the %zu entries of %s.", countAt.text().c_str(), count, entries,
                listName);
  const auto c = static_cast<std::size_t>(n);
  if (c == 0) return {0, 0};
  // first >= 1 and first + c - 1 <= entries, tested before any conversion.
  const double f = std::trunc(first);
  // c is at most entries here, so the subtraction cannot wrap. With 10 entries and c = 3, first
  // may reach 8, which gives the 0-based entries 7 to 9.
  if (!(f >= 1 && f <= static_cast<double>(entries - c + 1)))
    throw Error("%s = %g with %s = %g edges runs outside the %zu entries of %s.", firstAt.text().c_str(), first,
                countAt.text().c_str(), count, entries, listName);
  return {static_cast<std::size_t>(f) - 1, c};
}

std::size_t checkedNodeIndex(double value, std::size_t numNodes, const ArrayPlace& at) {
  std::size_t k = 0;
  if (!toZeroBasedIndex(value, numNodes, &k))
    throw Error("%s = %g is not a node index in 1..%zu.", at.text().c_str(), value, numNodes);
  return k;
}

GrayMatterGraph::GrayMatterGraph(const GrayNodeArray& nodes, const double* edges, std::size_t edgeRows,
                                 std::size_t edgeColumns, const char* edgesName)
    : m_nodes(nodes), m_edges(edges), m_edgeRows(edgeRows), m_entries(edgeColumns), m_edgesName(edgesName) {
  assert(nodes.rows() >= 5 && (edgeRows == 1 || edgeRows == 2));
}

ArrayPlace GrayMatterGraph::edgePlace(std::size_t row, std::size_t entry) const {
  // Row 0 makes a one-row list print as a vector: entry 4 reads name(5), not name(1, 5).
  return {m_edgesName, m_edgeRows == 2 ? row : 0, entry + 1};
}

EdgeRange GrayMatterGraph::edgesOf(std::size_t node) const {
  const char* name = m_nodes.name();
  return checkedEdgeRange(m_nodes.at(3, node), {name, 4, node + 1}, m_nodes.at(4, node), {name, 5, node + 1},
                          m_entries, m_edgesName);
}

std::size_t GrayMatterGraph::neighbour(std::size_t entry) const {
  return checkedNodeIndex(m_edges[m_edgeRows * entry], numNodes(), edgePlace(1, entry));
}

double GrayMatterGraph::length(std::size_t entry) const {
  const double w = lengthValidated(entry);
  // The negated test refuses NaN as well as negatives; positive infinity passes.
  if (!(w >= 0)) throw Error("%s = %g is not an edge length.", edgePlace(2, entry).text().c_str(), w);
  return w;
}

void GrayMatterGraph::validate() const {
  for (std::size_t k = 0; k < numNodes(); ++k) {
    // The range is checked before an entry is read through it; the calls below are made for their
    // throws, so their results are dropped.
    const EdgeRange r = edgesOf(k);
    for (std::size_t j = r.first; j < r.first + r.count; ++j) {
      neighbour(j);
      if (hasLengths()) length(j);
    }
  }
}

}  // namespace kelvane::mex
