/*
 * Tests the checks that stand between index arrays given as doubles and the graph and mesh code
 * that reads through them. Counts and 1-based indices are truncated, tested against the list they
 * point into and turned into 0-based values, and a refusal names the exact entry. The graph
 * applies this to each node's edge range and to each edge's neighbour and length. The mesh reader
 * does the same for faces and vertex rings, and smoothing step counts have their own rounding
 * rule.
 */
#include "GrayMatterGraph.h"
#include "MexError.h"
#include "MexKernelTest.h"
#include "TriangleMesh.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace mex = kelvane::mex;
using kelvane::test::refusalOf;

// Edge lists are allocated to their exact size, so the sanitizer catches a
// check that lets a read run one entry past the end.
TEST(GrayMatterGraph, EdgeRangesMayEndExactlyAtTheListsEnd) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A place with 0 as its first number is printed with one subscript, here numEdges(3).
  const mex::ArrayPlace count{"numEdges", 0, 3}, first{"firstEdge", 0, 3};
  auto range = [&](double c, double f) { return mex::checkedEdgeRange(c, count, f, first, 5, "edges"); };
  // First entry 4 becomes index 3, and 3 + 2 = 5 ends exactly at the list's end. Starting at 5
  // would need a sixth entry, which is refused below.
  EXPECT_EQ(range(2, 4).first, 3u);
  EXPECT_EQ(range(2, 4).count, 2u);
  EXPECT_EQ(range(5, 1.9).first, 0u);
  EXPECT_EQ(range(0, nan).count, 0u);  // no edges: the first entry is not read
  // 0.9 truncates to no edges, so the impossible first entry -3 does not matter.
  EXPECT_EQ(range(0.9, -3).count, 0u);
  EXPECT_EQ(refusalOf([&] { range(2, 5); }),
            "firstEdge(3) = 5 with numEdges(3) = 2 edges runs outside the 5 entries of edges.");
  EXPECT_EQ(refusalOf([&] { range(1, 0); }),
            "firstEdge(3) = 0 with numEdges(3) = 1 edges runs outside the 5 entries of edges.");
  EXPECT_EQ(refusalOf([&] { range(-1, 1); }), "numEdges(3) = -1 is not an edge count within the 5 entries of edges.");
  EXPECT_EQ(refusalOf([&] { range(6, 1); }), "numEdges(3) = 6 is not an edge count within the 5 entries of edges.");
  EXPECT_EQ(refusalOf([&] { range(nan, 1); }), "numEdges(3) = nan is not an edge count within the 5 entries of edges.");
  EXPECT_EQ(refusalOf([&] { range(1, nan); }),
            "firstEdge(3) = nan with numEdges(3) = 1 edges runs outside the 5 entries of edges.");
}

TEST(GrayMatterGraph, ValidateChecksEveryRangeNeighbourAndLength) {
  // Two nodes of 5 rows; node 2's edge is the list's last column.
  std::vector<double> nodes = {0, 0, 0, 1, 1, /**/ 1, 0, 0, 1, 2};
  auto edges = std::make_unique<double[]>(4);
  // Each column is one edge, a 1-based neighbour and a length: edge 1 leads to node 2 at 0.5, edge
  // 2 to node 1 at 0.
  const double good[4] = {2, 0.5, 1, 0};
  std::copy(good, good + 4, edges.get());
  const mex::GrayMatterGraph g(mex::GrayNodeArray(nodes.data(), 5, 2, "grayNodes"), edges.get(), 2, 2, "grayEdges");
  g.validate();
  EXPECT_EQ(g.neighbour(1), 0u);
  EXPECT_EQ(g.length(1), 0.0);

  // The graph reads the caller's arrays and keeps no copy, so each edit from here on is seen by
  // the next validate(). Every bad value is put right before the next one is tried.
  edges[3] = -0.1;
  EXPECT_EQ(refusalOf([&] { g.validate(); }), "grayEdges(2, 2) = -0.1 is not an edge length.");
  edges[3] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(refusalOf([&] { g.validate(); }), "grayEdges(2, 2) = nan is not an edge length.");
  edges[3] = 0;
  edges[2] = 2.999;  // truncated to 2
  g.validate();
  edges[2] = 3;
  EXPECT_EQ(refusalOf([&] { g.validate(); }), "grayEdges(1, 2) = 3 is not a node index in 1..2.");
  edges[2] = 1;
  // Entry 9 is row 5 of node 2, its first edge; row 4 holds its edge count, 1.
  nodes[9] = 2.5;  // first entry 2 of 2: still inside
  g.validate();
  nodes[9] = 3;
  EXPECT_EQ(refusalOf([&] { g.validate(); }),
            "grayNodes(5, 2) = 3 with grayNodes(4, 2) = 1 edges runs outside the 2 entries of grayEdges.");
}

TEST(TriangleMesh, FaceIndicesAndRingEntriesAreCheckedAfterTruncation) {
  // In the second face 3.9 truncates to the valid vertex 3, but 0.5 truncates to 0 and is refused.
  // Reading one face, as done next, never reaches it.
  const double f1[2] = {1, 3.9}, f2[2] = {2, 1}, f3[2] = {3, 0.5};
  EXPECT_EQ(refusalOf([&] { mex::readFaces(f1, f2, f3, 2, 3); }), "F3(2) = 0.5 is not a vertex index in 1..3.");
  const std::vector<mex::TriangleFace> faces = mex::readFaces(f1, f2, f3, 1, 3);
  EXPECT_EQ(faces[0].c, 2u);
  mex::VertexRings rings;
  const double ring[3] = {2, 3.5, 1};
  rings.appendRing(ring, 3, 3);
  // A vertex without neighbours still takes a place in the rings, and with 0 entries the null
  // pointer is accepted.
  rings.appendRing(nullptr, 0, 3);
  EXPECT_EQ(rings.numVertices(), 2u);
  EXPECT_EQ(rings.size(0), 3u);
  EXPECT_EQ(rings.begin(0)[1], 2u);
  EXPECT_EQ(rings.size(1), 0u);
  const double bad[2] = {1, 4};
  // Two rings are stored already, so the refused one is named as the third.
  EXPECT_EQ(refusalOf([&] { rings.appendRing(bad, 2, 3); }), "Ne{3}(2) = 4 is not a vertex index in 1..3.");
}

TEST(TriangleMesh, IterationCounts) {
  EXPECT_EQ(mex::smoothingSteps(0, "iterations"), 0u);
  EXPECT_EQ(mex::smoothingSteps(-3, "iterations"), 0u);
  EXPECT_EQ(mex::smoothingSteps(1, "iterations"), 1u);
  // Fractions round up, unlike the truncated indices above, and finite negative values mean no
  // steps. Minus infinity is refused all the same.
  EXPECT_EQ(mex::smoothingSteps(1.5, "iterations"), 2u);
  EXPECT_EQ(mex::smoothingSteps(0.1, "iterations"), 1u);
  for (double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(refusalOf([&] { mex::smoothingSteps(v, "iterations"); }), "iterations must be a finite number.");
}
