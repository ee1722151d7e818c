#include "VertexRingBuilder.h"

#include <gtest/gtest.h>

#include <vector>

namespace mex = kelvane::mex;

namespace {

std::vector<std::size_t> ring(const mex::VertexRings& r, std::size_t i) {
  return std::vector<std::size_t>(r.begin(i), r.begin(i) + r.size(i));
}

}  // namespace

// Under the sanitizer: pair lists and rings of vertices at either end of the
// index range, empty vertices, and faces that repeat a vertex.
TEST(VertexRingBuilder, FansBowTiesAndDegenerateFaces) {
  // 0-based: a closed fan around 0, an open one around 7, a vertex 6 in no face.
  const std::vector<mex::TriangleFace> faces = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 1},
                                                {7, 8, 9}, {7, 9, 10}, {7, 11, 12}};
  const mex::VertexRings r = mex::orderedRings(faces, 13);
  ASSERT_EQ(r.numVertices(), 13u);
  EXPECT_EQ(ring(r, 0), (std::vector<std::size_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(ring(r, 7), (std::vector<std::size_t>{8, 9, 10, 11, 12}));  // a bow tie
  EXPECT_EQ(r.size(6), 0u);
  EXPECT_EQ(ring(r, 12), (std::vector<std::size_t>{7, 11}));

  // A face that names one vertex twice, and one that names it three times.
  const mex::VertexRings d = mex::orderedRings({{0, 0, 1}, {2, 2, 2}}, 3);
  EXPECT_EQ(ring(d, 0), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(ring(d, 2), (std::vector<std::size_t>{2, 2}));  // the start pair as given
  EXPECT_EQ(mex::orderedRings({}, 0).numVertices(), 0u);
}
