// The gray-matter graph as the modules receive it: an array of nodes, one
// column per node (rows 1-3 the position, row 4 the edge count, row 5 the
// 1-based first entry of the node's edges), and an edge list of one row
// (neighbour indices) or two rows (neighbour index, edge length). Indices and
// counts are doubles truncated toward zero; every one is checked before it is
// used, with a message naming where it was read.
#pragma once

#include <cstddef>
#include <string>

namespace kelvane::mex {

// Where a value was read, for messages: name(column) for a vector (row 0),
// name(row, column) for a matrix, both 1-based as the user sees them.
struct ArrayPlace {
  const char* name;
  std::size_t row;
  std::size_t column;

  std::string text() const;
};

// A node's edges: entries first .. first + count - 1 of the edge list (0-based).
struct EdgeRange {
  std::size_t first;
  std::size_t count;
};

// The edges a count and a 1-based first entry name, within a list of
// `entries` entries; refused unless the count is whole-numbered (after
// truncation) and not negative and the entries lie in the list. A count of
// zero names no entry, so its first entry is not read.
EdgeRange checkedEdgeRange(double count, const ArrayPlace& countAt, double first, const ArrayPlace& firstAt,
                           std::size_t entries, const char* listName);

// A 1-based node index as its 0-based position among numNodes nodes; refused
// unless it lies in 1..numNodes after truncation.
std::size_t checkedNodeIndex(double value, std::size_t numNodes, const ArrayPlace& at);

// The node array: `rows` doubles per node, column k for node k.
class GrayNodeArray {
 public:
  GrayNodeArray(const double* data, std::size_t rows, std::size_t numNodes, const char* name)
      : m_data(data), m_rows(rows), m_numNodes(numNodes), m_name(name) {}

  std::size_t numNodes() const { return m_numNodes; }
  std::size_t rows() const { return m_rows; }
  const char* name() const { return m_name; }
  // Row r (0-based) of node k (0-based); r < rows(), k < numNodes().
  double at(std::size_t r, std::size_t k) const { return m_data[r + m_rows * k]; }
  double x(std::size_t k) const { return at(0, k); }
  double y(std::size_t k) const { return at(1, k); }
  double z(std::size_t k) const { return at(2, k); }

 private:
  const double* m_data;
  std::size_t m_rows;
  std::size_t m_numNodes;
  const char* m_name;
};

// The node array (at least 5 rows) with its edge list. The checked accessors
// refuse what they cannot follow; validate() checks the whole graph at once,
// after which the unchecked ones are safe.
class GrayMatterGraph {
 public:
  // edges: edgeRows (1, or 2 with lengths) x edgeColumns doubles.
  GrayMatterGraph(const GrayNodeArray& nodes, const double* edges, std::size_t edgeRows, std::size_t edgeColumns,
                  const char* edgesName);

  const GrayNodeArray& nodes() const { return m_nodes; }
  std::size_t numNodes() const { return m_nodes.numNodes(); }
  bool hasLengths() const { return m_edgeRows == 2; }

  EdgeRange edgesOf(std::size_t node) const;
  // The 0-based node that entry j of the edge list names.
  std::size_t neighbour(std::size_t entry) const;
  // Entry j's neighbour as given (a 1-based index, not yet checked).
  double neighbourValue(std::size_t entry) const { return m_edges[m_edgeRows * entry]; }
  // Where entry j's row (1: neighbour, 2: length) is, for messages.
  ArrayPlace edgePlace(std::size_t row, std::size_t entry) const;
  // The length of entry j (two-row lists): refused when NaN or negative.
  double length(std::size_t entry) const;

  // Every node's edges, every neighbour they name and, with lengths, every
  // length they name.
  void validate() const;

  // Unchecked forms, for a graph that passed validate().
  EdgeRange edgesOfValidated(std::size_t node) const {
    const auto count = static_cast<std::size_t>(m_nodes.at(3, node));
    return {count ? static_cast<std::size_t>(m_nodes.at(4, node)) - 1 : 0, count};
  }
  std::size_t neighbourValidated(std::size_t entry) const {
    return static_cast<std::size_t>(m_edges[m_edgeRows * entry]) - 1;
  }
  double lengthValidated(std::size_t entry) const { return m_edges[m_edgeRows * entry + 1]; }

 private:
  GrayNodeArray m_nodes;
  const double* m_edges;
  std::size_t m_edgeRows;
  std::size_t m_entries;
  const char* m_edgesName;
};

}  // namespace kelvane::mex
