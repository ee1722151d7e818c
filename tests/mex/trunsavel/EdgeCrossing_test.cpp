// trunsavel's kernel: edges cross only strictly inside both; touching,
// overlapping, parallel and end-sharing edges do not; node indices it cannot
// follow are refused with the argument's name.
#include "EdgeCrossing.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "MexError.h"
#include "MexKernelTest.h"

namespace mex = kelvane::mex;
using kelvane::test::refusalOf;

TEST(EdgeCrossing, OnlyStrictlyInsideBothCrosses) {
  // Nodes (x, y) in two rows: 1 (0,0) 2 (2,2) 3 (0,2) 4 (2,0) 5 (1,5) 6 (1,1) 7 (4,4) 8 (0,1) 9 (2,1) 10 (1,0) 11 (1,3)
  const std::vector<double> xy = {0, 0, 2, 2, 0, 2, 2, 0, 1, 5, 1, 1, 4, 4, 0, 1, 2, 1, 1, 0, 1, 3};
  const mex::GrayNodeArray nodes(xy.data(), 2, 11, "nodes");
  auto crosses = [&](double a, double b, double c, double d) {
    const double e1[2] = {a, b}, e2[2] = {c, d};
    return mex::trunsavel(mex::grayEdge(e1, 11, "edge1"), mex::grayEdge(e2, 11, "edge2"), nodes);
  };
  EXPECT_TRUE(crosses(1, 2, 3, 4));    // the square's diagonals
  EXPECT_TRUE(crosses(4, 3, 2, 1));    // either direction
  EXPECT_TRUE(crosses(8, 9, 10, 11));  // vertical against horizontal
  EXPECT_FALSE(crosses(1, 2, 6, 7));   // on one line (equal slopes)
  EXPECT_FALSE(crosses(1, 6, 3, 4));   // touching at (1, 1)
  EXPECT_FALSE(crosses(1, 2, 1, 3));   // sharing node 1
  EXPECT_FALSE(crosses(1, 4, 3, 2));   // parallel
  EXPECT_FALSE(crosses(10, 5, 10, 11));  // vertical, overlapping
  EXPECT_FALSE(crosses(1, 3, 4, 5));   // apart
  EXPECT_TRUE(crosses(1.9, 2.5, 3, 4.99));  // indices truncated
}

TEST(EdgeCrossing, RefusesNodeIndicesItCannotFollow) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double ends[2];
    const char* text;
  };
  for (const Case& c : {Case{{0, 2}, "edge1(1) = 0 is not a node index in 1..4."},
                        Case{{1, 5}, "edge1(2) = 5 is not a node index in 1..4."},
                        Case{{nan, 2}, "edge1(1) = nan is not a node index in 1..4."},
                        Case{{1, -1e300}, "edge1(2) = -1e+300 is not a node index in 1..4."}})
    EXPECT_EQ(refusalOf([&] { mex::grayEdge(c.ends, 4, "edge1"); }), c.text);
  const double ok[2] = {4.5, 1};
  const mex::GrayEdge e = mex::grayEdge(ok, 4, "edge2");
  EXPECT_EQ(e.a, 3u);
  EXPECT_EQ(e.b, 0u);
}
