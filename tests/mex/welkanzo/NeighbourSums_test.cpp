// welkanzo's kernel: per node the sum of its neighbours' values in edge-list
// order, no edges a zero sum; counts, first entries and neighbours it cannot
// follow refused with where they were read.
#include "NeighbourSums.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "MexError.h"
#include "MexKernelTest.h"

namespace mex = kelvane::mex;
using kelvane::test::refusalOf;

namespace {

struct Graph {
  std::vector<double> values, edges, first, count;
  mex::NeighbourSumInput input() const {
    return {values.data(), values.size(), edges.data(), edges.size(), first.data(), count.data()};
  }
};

}  // namespace

TEST(NeighbourSums, SumsEachNodesNeighbours) {
  // Node 1: neighbours 2, 3; node 2: none; node 3: 1 (first entry 3, count 1.9 truncated).
  const Graph g{{1, 10, 100}, {2, 3, 1.5}, {1, 0, 3}, {2, 0, 1.9}};
  std::vector<double> sums(3, -1);
  mex::sumOverNeighbours(g.input(), sums.data());
  EXPECT_EQ(sums, (std::vector<double>{110, 0, 1}));
}

TEST(NeighbourSums, RefusesWhatItCannotFollow) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Graph g;
    const char* text;
  };
  for (const Case& c : {
           Case{{{1, 2}, {2, 1}, {1, 2}, {1, 2}},
                "firstEdge(2) = 2 with numEdges(2) = 2 edges runs outside the 2 entries of edges."},
           Case{{{1, 2}, {2, 1}, {1, 0}, {1, 1}},
                "firstEdge(2) = 0 with numEdges(2) = 1 edges runs outside the 2 entries of edges."},
           Case{{{1, 2}, {2, 1}, {1, 2}, {1, -1}}, "numEdges(2) = -1 is not an edge count within the 2 entries of edges."},
           Case{{{1, 2}, {2, 1}, {1, 2}, {1, inf}}, "numEdges(2) = inf is not an edge count within the 2 entries of edges."},
           Case{{{1, 2}, {2, 3}, {1, 2}, {1, 1}}, "edges(2) = 3 is not a node index in 1..2."},
       }) {
    std::vector<double> sums(2);
    EXPECT_EQ(refusalOf([&] { mex::sumOverNeighbours(c.g.input(), sums.data()); }), c.text);
  }
}
