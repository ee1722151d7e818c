#include "GrayGraphDistances.h"
#include "MexError.h"
#include "pqueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace mex = kelvane::mex;

TEST(pqueue, TiesKeepTheParentAndPreferTheLeftChild) {
  // Four equal keys inserted in order sit in insertion order; taking the
  // root moves the last to the top, where it stays (no child is strictly
  // smaller), each time: the order out is 0, 3, 2, 1, not first in first out.
  mex::pqueue q = mex::make_pqueue(4);
  for (std::size_t k = 0; k < 4; ++k) q.pqueue_insert(k, 1.0);
  std::vector<std::size_t> order;
  for (std::size_t k; (k = q.pqueue_extract_min()) != mex::pqueue::kNone;) order.push_back(k);
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 3, 2, 1}));
}

TEST(pqueue, DecreaseKeyAndExtractionKeepTheOrder) {
  mex::pqueue q = mex::make_pqueue(6);
  const double keys[6] = {5, 3, 8, 1, 9, 2};
  for (std::size_t k = 0; k < 6; ++k) q.pqueue_insert(k, keys[k]);
  q.pqueue_deckey(4, 0);
  q.pqueue_deckey(2, 2.5);
  std::vector<std::size_t> order;
  for (std::size_t k; (k = q.pqueue_extract_min()) != mex::pqueue::kNone;) order.push_back(k);
  EXPECT_EQ(order, (std::vector<std::size_t>{4, 3, 5, 2, 1, 0}));
  EXPECT_TRUE(q.empty());
}

namespace {

// Nodes 1..6 as 8 x 6 doubles (positions unused), edges in the two-row form.
struct HandGraph {
  std::vector<double> nodes = std::vector<double>(8 * 6, 0.0);
  std::vector<double> edges;

  void add(std::size_t node, std::initializer_list<std::pair<double, double>> neighbours) {
    nodes[8 * (node - 1) + 3] = static_cast<double>(neighbours.size());
    nodes[8 * (node - 1) + 4] = static_cast<double>(edges.size() / 2 + 1);
    for (auto [m, length] : neighbours) edges.push_back(m), edges.push_back(length);
  }
  mex::GrayMatterGraph graph() const {
    return mex::GrayMatterGraph(mex::GrayNodeArray(nodes.data(), 8, 6, "grayNodes"), edges.data(), 2,
                                edges.size() / 2, "grayEdges");
  }
};

}  // namespace

TEST(GrayGraphDistances, EqualRoutesAreDecidedByTheHeapsTieRules) {
  // S = 1 reaches A, B, C, D = 2..5 at 1; B and D both reach X = 6 at 2.
  // The heap hands out A, then D (moved to the top), so X is first reached,
  // and never improved, from D; first in first out would take B.
  HandGraph g;
  g.add(1, {{2, 1}, {3, 1}, {4, 1}, {5, 1}});
  g.add(2, {{1, 1}});
  g.add(3, {{1, 1}, {6, 1}});
  g.add(4, {{1, 1}});
  g.add(5, {{1, 1}, {6, 1}});
  g.add(6, {{3, 1}, {5, 1}});
  mex::GraphDistanceOptions options;
  options.start = 0;
  std::vector<double> dist(6), last(6);
  EXPECT_EQ(mex::grayGraphDistances(g.graph(), options, dist.data(), last.data()), 6u);
  EXPECT_EQ(dist, (std::vector<double>{0, 1, 1, 1, 1, 2}));
  EXPECT_EQ(last, (std::vector<double>{0, 1, 1, 1, 1, 5}));
}

TEST(GrayGraphDistances, RadiusAndUnreachedNodes) {
  HandGraph g;
  g.add(1, {{2, 1}});
  g.add(2, {{1, 1}, {3, 1.5}});
  g.add(3, {{2, 1.5}});
  g.add(4, {});
  g.add(5, {{6, 1}});
  g.add(6, {{5, 1}});
  mex::GraphDistanceOptions options;
  options.start = 0;
  options.noVal = -7;
  options.radius = 2.5;  // node 3 at exactly 2.5 stays unreached
  std::vector<double> dist(6), last(6);
  EXPECT_EQ(mex::grayGraphDistances(g.graph(), options, dist.data(), last.data()), 2u);
  EXPECT_EQ(dist, (std::vector<double>{0, 1, -7, -7, -7, -7}));
  EXPECT_EQ(last, (std::vector<double>{0, 1, 0, 0, 0, 0}));
}

TEST(GrayGraphDistances, TheWholeGraphIsCheckedBeforeSearching) {
  // Node 6, never reached from node 1, names a neighbour beyond the graph.
  HandGraph g;
  g.add(1, {{2, 1}});
  g.add(2, {{1, 1}});
  g.add(3, {});
  g.add(4, {});
  g.add(5, {});
  g.add(6, {{7, 1}});
  mex::GraphDistanceOptions options;
  std::vector<double> dist(6), last(6);
  try {
    mex::grayGraphDistances(g.graph(), options, dist.data(), last.data());
    FAIL() << "searched a graph with a neighbour beyond it";
  } catch (const mex::Error& e) {
    EXPECT_STREQ(e.what(), "grayEdges(1, 3) = 7 is not a node index in 1..6.");
  }
}
