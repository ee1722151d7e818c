// quindarel's kernel: a square with one diagonal has no crossing around a
// node, with both diagonals it has; nodes at or below 0 name none; indices
// it cannot follow are refused as they are read.
#include "NodeIntersections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "MexError.h"
#include "MexKernelTest.h"

namespace mex = kelvane::mex;
using kelvane::test::refusalOf;

namespace {

// The unit square's corners 1..4 with each node's edge count and first entry.
struct Square {
  explicit Square(const std::vector<double>& counts) : nodes(8 * 4, 0.0) {
    const double xy[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    double first = 1;
    for (int k = 0; k < 4; ++k) {
      nodes[8 * k] = xy[k][0];
      nodes[8 * k + 1] = xy[k][1];
      nodes[8 * k + 3] = counts[k];
      nodes[8 * k + 4] = first;
      first += counts[k];
    }
  }
  mex::GrayMatterGraph graph(const std::vector<double>& edges) const {
    return mex::GrayMatterGraph(mex::GrayNodeArray(nodes.data(), 8, 4, "nodes"), edges.data(), 1, edges.size(),
                                "edges");
  }
  std::vector<double> nodes;
};

}  // namespace

TEST(NodeIntersections, OneDiagonalCrossesNothingBothCross) {
  const Square oneDiagonal({3, 2, 3, 2});
  const std::vector<double> oneEdges = {2, 3, 4, 1, 3, 1, 2, 4, 1, 3};
  const mex::GrayMatterGraph g1 = oneDiagonal.graph(oneEdges);
  for (double node : {1.0, 2.0, 3.0, 4.0}) EXPECT_FALSE(mex::quindarel(node, g1)) << node;
  const Square both({3, 3, 3, 3});
  const std::vector<double> bothEdges = {2, 3, 4, 1, 3, 4, 1, 2, 4, 1, 2, 3};
  const mex::GrayMatterGraph g2 = both.graph(bothEdges);
  for (double node : {1.0, 2.9, 4.0}) EXPECT_TRUE(mex::quindarel(node, g2)) << node;
  EXPECT_TRUE(mex::ksCheckNodeIntersections(0, g2));
  EXPECT_FALSE(mex::ksCheckNodeIntersections(0, g1));
  // curNode at or below 0, or neighbour entries of 0, name no node.
  EXPECT_FALSE(mex::quindarel(0, g2));
  EXPECT_FALSE(mex::quindarel(-7, g2));
  const std::vector<double> noNeighbours = {0, 0, 0, 1, 3, 4, 1, 2, 4, 1, 2, 3};
  EXPECT_FALSE(mex::quindarel(1, both.graph(noNeighbours)));
}

TEST(NodeIntersections, RefusesIndicesItCannotFollow) {
  const Square square({3, 2, 3, 2});
  const std::vector<double> edges = {2, 3, 4, 1, 3, 1, 2, 4, 1, 3};
  const mex::GrayMatterGraph g = square.graph(edges);
  EXPECT_EQ(refusalOf([&] { mex::quindarel(5, g); }), "curNode(1) = 5 is not a node index in 1..4.");
  EXPECT_EQ(refusalOf([&] { mex::quindarel(std::numeric_limits<double>::quiet_NaN(), g); }),
            "curNode(1) = nan is not a node index in 1..4.");
  const std::vector<double> badNeighbour = {2, 3, 5, 1, 3, 1, 2, 4, 1, 3};
  EXPECT_EQ(refusalOf([&] { mex::quindarel(1, square.graph(badNeighbour)); }),
            "edges(3) = 5 is not a node index in 1..4.");
  Square runsOut({3, 2, 3, 2});
  runsOut.nodes[8 * 2 + 4] = 9;  // node 3's three edges from entry 9 of 10
  EXPECT_EQ(refusalOf([&] { mex::quindarel(1, runsOut.graph(edges)); }),
            "nodes(5, 3) = 9 with nodes(4, 3) = 3 edges runs outside the 10 entries of edges.");
}
