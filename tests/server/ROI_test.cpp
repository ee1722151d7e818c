// Regions of interest drawn on a mesh: clicks joined by shortest paths,
// closing, undo, flood fill, exact colour restoration, the "get_cur_roi"
// reply, and a mesh that is removed, rebuilt or moved under a region.
#include "CMeshData.h"
#include "CParametersMap.h"
#include "ROI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// The mesh nearly every test draws on; the fixture's map keeps it under this id, so a region built
// with the default argument belongs to it.
constexpr int kMeshId = 32;
constexpr int kOtherMeshId = 33;
// The colour a region gives its vertices. Its alpha of 255 differs from the 77 of every mesh
// colour made here, so a painted vertex cannot be mistaken for an unpainted one.
constexpr CColor kBlack{0, 0, 0, 255};

// A colour no vertex of a region has: alpha 77.
CColor ColorOf(int v, int salt = 0) {
  // The casts wrap at 256: for v = 40 red is 281, stored as 25. Because 7 has no factor in common
  // with 256, red differs between any two vertices of a grid this small, so a colour restored to
  // the wrong vertex shows up. The salt moves red alone, which is enough to tell a rebuilt mesh
  // from the old one.
  return CColor{static_cast<unsigned char>(v * 7 + 1 + salt), static_cast<unsigned char>(v * 13 + 2),
                static_cast<unsigned char>(v * 3 + 5), 77};
}

// A flat grid of (w + 1) x (h + 1) vertices at integer positions, each quad
// cut along the diagonal from (i, j) to (i + 1, j + 1); vertex (i, j) is
// j * (w + 1) + i. `isolated` more vertices that no triangle uses follow.
struct Grid {
  // Counted in quads, not vertices: Grid{6, 6} has 7 x 7 = 49 vertices and 72 triangles.
  int w, h;
  // With w = 6, V(2, 3) is 3 * 7 + 2 = 23. The fill tests undo this with v % (w + 1) for i and v /
  // (w + 1) for j.
  int V(int i, int j) const { return j * (w + 1) + i; }
};

// Vertices are appended row by row so that a vertex's place in the array equals Grid::V, on which
// every expected list in these tests depends. A different salt gives the same geometry other
// colours.
std::unique_ptr<CMeshData> MakeGrid(const Grid& g, int isolated = 0, int salt = 0) {
  std::vector<MeshVertex> vertices;
  for (int j = 0; j <= g.h; ++j) {
    for (int i = 0; i <= g.w; ++i) {
      MeshVertex v;
      v.position[0] = i;
      v.position[1] = j;
      // The size before push_back is the index this vertex is about to get.
      v.color = ColorOf(static_cast<int>(vertices.size()), salt);
      vertices.push_back(v);
    }
  }
  for (int k = 0; k < isolated; ++k) {
    MeshVertex v;
    // Placed left of the grid, clear of its vertices. Their indices start at (w + 1) * (h + 1),
    // right after the last grid vertex.
    v.position[0] = -5 - k;
    v.color = ColorOf(static_cast<int>(vertices.size()), salt);
    vertices.push_back(v);
  }
  std::vector<MeshTriangle> triangles;
  for (int j = 0; j < g.h; ++j) {
    for (int i = 0; i < g.w; ++i) {
      const auto a = static_cast<std::uint32_t>(g.V(i, j)), b = static_cast<std::uint32_t>(g.V(i + 1, j));
      const auto c = static_cast<std::uint32_t>(g.V(i, j + 1)), d = static_cast<std::uint32_t>(g.V(i + 1, j + 1));
      // Quad (i, j) yields triangles 2 * (j * w + i) and the one after it. Both hold the edge a-d,
      // so a path along edges may step from (i, j) to (i + 1, j + 1) but not from (i + 1, j) to
      // (i, j + 1).
      triangles.push_back(MeshTriangle{{a, b, d}});
      triangles.push_back(MeshTriangle{{a, d, c}});
    }
  }
  auto mesh = std::make_unique<CMeshData>();
  std::string error;
  // An EXPECT and not an ASSERT, because gtest's fatal assertions return without a value and this
  // function has to return the mesh.
  EXPECT_TRUE(mesh->Assign(std::move(vertices), std::move(triangles), &error)) << error;
  return mesh;
}

// A copy by value, so it can still be compared after the mesh has been painted, rebuilt or freed.
std::vector<CColor> Colors(const CMeshData& mesh) {
  std::vector<CColor> out;
  for (int i = 0; i < mesh.GetVertexCount(); ++i) out.push_back(mesh.GetVertices()[i].color);
  return out;
}

class RegionTest : public ::testing::Test {
 protected:
  // Call this before NewRegion: the snapshot in `original` has to be taken while nothing is
  // painted. Calling it again frees the mesh held under the id and puts a new one in its place.
  void Use(const Grid& g, int isolated = 0) {
    grid = g;
    meshes[kMeshId] = MakeGrid(g, isolated);
    original = Colors(*meshes[kMeshId]);
  }
  // Requires a mesh under kMeshId; after an erase, call Use again first.
  CMeshData& Mesh() { return *meshes[kMeshId]; }
  // The lookup searches the map at each call, so a region sees a mesh disappear or be replaced
  // without being told. An unknown id gives an empty access. The closure holds `this`, so a region
  // must not outlive the fixture; the tests keep theirs in locals.
  ROI::MeshLookup Lookup() {
    return [this](int id) -> ROI::MeshAccess {
      const auto it = meshes.find(id);
      if (it == meshes.end() || !it->second) return {};
      return {it->second.get(), it->second->GetVertices()};
    };
  }
  std::unique_ptr<ROI> NewRegion(int id = kMeshId) { return std::make_unique<ROI>(Lookup(), id); }

  // Every vertex of the list is black, every other has its colour from before.
  void ExpectPainted(const std::vector<int>& list, const std::vector<CColor>& before, const std::string& what) {
    // A set, because a region lists a vertex once for each time it is passed, while its colour is
    // to be checked once. Walking the whole mesh also catches paint on vertices that are not in
    // the list.
    const std::set<int> in(list.begin(), list.end());
    const std::vector<CColor> now = Colors(Mesh());
    for (int v = 0; v < static_cast<int>(now.size()); ++v) {
      if (in.count(v))
        EXPECT_EQ(now[v], kBlack) << what << ": vertex " << v;
      else
        EXPECT_EQ(now[v], before[v]) << what << ": vertex " << v;
    }
  }

  Grid grid{6, 6};
  std::map<int, std::unique_ptr<CMeshData>> meshes;
  std::vector<CColor> original;
};

// ---------------------------------------------------------------- click sequences

struct Op {
  // One user action. The tests replay these in order against a fresh region.
  enum Kind { Click, Close, Undo, Clear } kind;
  int vertex = 0;
};
Op Click(int v) { return Op{Op::Click, v}; }
const Op kClose{Op::Close};
const Op kUndo{Op::Undo};
const Op kClear{Op::Clear};

// The expected state after the last action: `vertices` is the full entry list with repeats, and
// `anchors` has one flag for each entry, true for a clicked or closing point and false for a path
// vertex.
struct SequenceCase {
  const char* name;
  std::vector<Op> ops;
  std::vector<int> vertices;
  std::vector<bool> anchors;
};

TEST_F(RegionTest, ClickSequences) {
  Use(Grid{6, 6});
  const Grid g = grid;
  // 49 here, which is also the first index outside the mesh.
  const int n = (g.w + 1) * (g.h + 1);
  const int A = g.V(0, 0), B = g.V(3, 0), C = g.V(2, 0), D = g.V(0, 2);
  // A click on a different vertex that is d edges away adds d + 2 entries: the path with both
  // ends, then the anchor. From A = 0 to B = 3 that is 3, 2, 1, 0 and 3, giving six entries with
  // the first click. Closing works like a click on the first point, so after 0 and 2 it adds 0, 1,
  // 2 and 0. That is why closing and clicking A again expect the same nine entries.
  const SequenceCase cases[] = {
      // A, then the path from B back to A (both ends), then B.
      {"two clicks along a row", {Click(A), Click(B)}, {A, B, g.V(2, 0), g.V(1, 0), A, B},
       {true, false, false, false, false, true}},
      {"two clicks along a column", {Click(A), Click(D)}, {A, D, g.V(0, 1), A, D}, {true, false, false, false, true}},
      {"same vertex twice searches no path", {Click(C), Click(C)}, {C, C}, {true, true}},
      {"vertices outside the mesh are refused", {Click(A), Click(-1), Click(n), Click(n + 1000)}, {A}, {true}},
      {"undo removes the segment back to the previous anchor", {Click(A), Click(B), kUndo}, {A}, {true}},
      {"undo of the first click empties the region", {Click(A), kUndo}, {}, {}},
      {"undo on an empty region does nothing", {kUndo, kUndo}, {}, {}},
      {"close joins the last point to the first",
       {Click(A), Click(C), kClose},
       {A, C, g.V(1, 0), A, C, A, g.V(1, 0), C, A},
       {true, false, false, false, true, false, false, false, true}},
      {"close on one click does nothing", {Click(A), kClose}, {A}, {true}},
      {"close when the last point is the first does nothing", {Click(A), Click(C), Click(A), kClose},
       {A, C, g.V(1, 0), A, C, A, g.V(1, 0), C, A},
       {true, false, false, false, true, false, false, false, true}},
      {"undo after close removes the closing segment", {Click(A), Click(C), kClose, kUndo},
       {A, C, g.V(1, 0), A, C}, {true, false, false, false, true}},
      {"remove all", {Click(A), Click(B), Click(D), kClear}, {}, {}},
      {"clicks after remove all start again", {Click(A), Click(B), kClear, Click(C)}, {C}, {true}},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from unpainted vertices. The grid and salt are the same as in Use, so
    // `original` stays valid for the new mesh.
    meshes[kMeshId] = MakeGrid(g);
    auto roi = NewRegion();
    for (const Op& op : c.ops) {
      switch (op.kind) {
        // The result is not checked here; a refused click shows as a list that did not grow.
        case Op::Click: roi->addConnectedPoint(op.vertex); break;
        case Op::Close: roi->connectCurToFirst(); break;
        case Op::Undo: roi->removeLastSegment(); break;
        case Op::Clear: roi->removeAllPoints(); break;
      }
    }
    EXPECT_EQ(roi->getPoints(), c.vertices);
    std::vector<bool> anchors;
    for (const roiPoint& p : roi->GetEntries()) anchors.push_back(p.anchor);
    EXPECT_EQ(anchors, c.anchors);
    ExpectPainted(c.vertices, original, c.name);
    // Most lists name vertices more than once, so this also checks that repeated entries end in
    // the mesh colour and not in black.
    roi->removeAllPoints();
    ExpectPainted({}, original, "after remove all");
  }
}

TEST_F(RegionTest, AddPointRefusesVerticesOutsideTheMesh) {
  // Nine vertices, 0 to 8: index 8 is the last accepted and 9 the first refused. addPoint appends
  // one entry and searches no path, so 4 and 8 stand side by side in the list.
  Use(Grid{2, 2});
  auto roi = NewRegion();
  EXPECT_TRUE(roi->addPoint(4, true));
  EXPECT_TRUE(roi->addPoint(8, false));
  EXPECT_FALSE(roi->addPoint(9, true));
  EXPECT_FALSE(roi->addPoint(-1, false));
  EXPECT_EQ(roi->getPoints(), (std::vector<int>{4, 8}));
}

TEST_F(RegionTest, EveryColourComesBackExactlyStepByStep) {
  Use(Grid{6, 6});
  auto roi = NewRegion();
  // Paths that cross and revisit vertices, so that later entries save black.
  const std::vector<int> clicks = {grid.V(0, 0), grid.V(4, 0), grid.V(4, 3), grid.V(0, 0), grid.V(2, 0), grid.V(2, 5)};
  // lists[k] is the entry list right after click k, kept to compare with on the way back.
  std::vector<std::vector<int>> lists;
  for (int v : clicks) {
    // Fatal on failure, since the undo loop relies on one list for each click.
    ASSERT_TRUE(roi->addConnectedPoint(v));
    lists.push_back(roi->getPoints());
  }
  // Undo has to restore the newest entries first: a vertex passed twice was already black when its
  // later entry saved a colour, and the mesh colour is held by the earliest one. The state is
  // checked before each undo, so the last round leaves an empty region.
  for (int k = static_cast<int>(clicks.size()) - 1; k >= 0; --k) {
    EXPECT_EQ(roi->getPoints(), lists[k]);
    ExpectPainted(lists[k], original, "after undo to click " + std::to_string(k));
    roi->removeLastSegment();
  }
  EXPECT_TRUE(roi->getPoints().empty());
  EXPECT_EQ(Colors(Mesh()), original);
}

TEST_F(RegionTest, DeletingTheRegionGivesTheColoursBack) {
  Use(Grid{5, 5});
  {
    auto roi = NewRegion();
    roi->addConnectedPoint(0);
    roi->addConnectedPoint(grid.V(5, 5));
    // Shows that something was painted, without which the final comparison would prove nothing.
    // The destructor at the end of this block has to put the colours back.
    EXPECT_NE(Colors(Mesh()), original);
  }
  EXPECT_EQ(Colors(Mesh()), original);
}

// ---------------------------------------------------------------- flood fill

// The fill's entries come in whole triangles of the mesh, in cell order.
std::set<std::vector<int>> FilledTriangles(const CMeshData& mesh, const std::vector<int>& entries) {
  // Checks each group of three entries against the mesh and returns the distinct triangles. An
  // empty list passes and gives an empty set.
  std::set<std::vector<int>> filled;
  EXPECT_EQ(entries.size() % 3, 0u);
  // Written as k + 2 < size so that a short remainder is skipped and the unsigned size is never
  // reduced below zero.
  for (std::size_t k = 0; k + 2 < entries.size(); k += 3) {
    const std::vector<int> t{entries[k], entries[k + 1], entries[k + 2]};
    bool isTriangle = false;
    for (int c = 0; c < mesh.GetTriangleCount(); ++c) {
      const MeshTriangle& m = mesh.GetTriangles()[c];
      // Corners are compared in order, so an entry triple has to keep the corner order of its
      // triangle. That also makes a triangle filled twice produce the same key below.
      isTriangle |= t == std::vector<int>{static_cast<int>(m.v[0]), static_cast<int>(m.v[1]), static_cast<int>(m.v[2])};
    }
    EXPECT_TRUE(isTriangle) << t[0] << " " << t[1] << " " << t[2];
    EXPECT_TRUE(filled.insert(t).second) << "triangle filled twice";
  }
  return filled;
}

TEST_F(RegionTest, FillOfAClosedSquareStaysInsideAndUndoesInTwoSteps) {
  Use(Grid{8, 8});
  auto roi = NewRegion();
  // Four clicks draw three sides; the side from (2, 6) back to (2, 2) is still open.
  for (auto [i, j] : {std::pair{2, 2}, {6, 2}, {6, 6}, {2, 6}}) roi->addConnectedPoint(grid.V(i, j));
  const std::vector<int> outline = roi->getPoints();

  const int added = roi->fill(grid.V(4, 4));
  const std::vector<int> after = roi->getPoints();
  // The outline was closed first: the fill's entries follow the closing anchor.
  ASSERT_GE(after.size(), outline.size() + static_cast<std::size_t>(added));
  // `added` counts the fill's entries without the closing segment, so cutting that many off the
  // end leaves the closed outline.
  const std::vector<int> closed(after.begin(), after.end() - added);
  EXPECT_TRUE(std::equal(outline.begin(), outline.end(), closed.begin()));
  EXPECT_EQ(closed.back(), grid.V(2, 2));
  EXPECT_TRUE(roi->GetEntries()[closed.size() - 1].anchor);

  // Triangles touching the outline stop the flood: what is filled is the
  // 2 x 2 quads strictly inside, 8 triangles.
  const std::vector<int> fillEntries(after.end() - added, after.end());
  const std::set<std::vector<int>> filled = FilledTriangles(Mesh(), fillEntries);
  // The outline runs along 2 and 6, so the untouched quads have corners between 3 and 5: 2 x 2
  // quads, 8 triangles, 3 entries each.
  EXPECT_EQ(added, 24);
  EXPECT_EQ(filled.size(), 8u);
  for (const auto& t : filled) {
    for (int v : t) {
      const int i = v % (grid.w + 1), j = v / (grid.w + 1);
      EXPECT_TRUE(i >= 3 && i <= 5 && j >= 3 && j <= 5) << "filled vertex " << v;
    }
  }
  // Painted: the square's border and everything inside it, nothing else.
  std::vector<int> square;
  // 25 vertices: 16 on the border from the outline and its closing side, and 9 inside from the
  // fill.
  for (int j = 2; j <= 6; ++j)
    for (int i = 2; i <= 6; ++i) square.push_back(grid.V(i, j));
  ExpectPainted(square, original, "after fill");

  // The whole fill is undone as one segment, and the closing side it added as another, so it takes
  // two steps to return to the drawn outline.
  roi->removeLastSegment();
  EXPECT_EQ(roi->getPoints(), closed);
  ExpectPainted(closed, original, "after one undo");
  roi->removeLastSegment();
  EXPECT_EQ(roi->getPoints(), outline);
  ExpectPainted(outline, original, "after two undos");
}

TEST_F(RegionTest, FillFromOutsideDoesNotCrossTheOutline) {
  Use(Grid{8, 8});
  auto roi = NewRegion();
  for (auto [i, j] : {std::pair{2, 2}, {6, 2}, {6, 6}, {2, 6}}) roi->addConnectedPoint(grid.V(i, j));
  const int added = roi->fill(grid.V(0, 0));
  EXPECT_GT(added, 0);
  const std::vector<int> all = roi->getPoints();
  const std::vector<int> fillEntries(all.end() - added, all.end());
  // Called for its checks alone: whole triangles, none repeated.
  FilledTriangles(Mesh(), fillEntries);
  for (int v : fillEntries) {
    const int i = v % (grid.w + 1), j = v / (grid.w + 1);
    // The border is part of the forbidden square, because a triangle with a corner on the outline
    // is not filled even when it lies outside.
    EXPECT_FALSE(i >= 2 && i <= 6 && j >= 2 && j <= 6) << "the fill reached vertex " << v;
  }
}

TEST_F(RegionTest, FillEdgeCases) {
  Use(Grid{4, 4}, 1);
  // Index 25, the one vertex after the 5 x 5 grid.
  const int isolated = (grid.w + 1) * (grid.h + 1);
  {
    auto roi = NewRegion();
    EXPECT_EQ(roi->fill(grid.V(2, 2)), 0) << "empty region";
    EXPECT_TRUE(roi->getPoints().empty());
  }
  {
    // A vertex no triangle uses: nothing filled, but the outline was closed.
    auto roi = NewRegion();
    roi->addConnectedPoint(grid.V(0, 0));
    roi->addConnectedPoint(grid.V(2, 0));
    // The return value counts filled entries, so it is 0 although the closing segment 0, 1, 2, 0
    // was appended to 0, 2, 1, 0, 2.
    EXPECT_EQ(roi->fill(isolated), 0);
    const std::vector<int> list = roi->getPoints();
    EXPECT_EQ(list, (std::vector<int>{0, 2, 1, 0, 2, 0, 1, 2, 0}));
    // A start outside the mesh leaves the list as it is: 26 is the first index past the vertices,
    // and 32 the first past the triangles, which fillPatch takes instead of a vertex. The region
    // is already closed, so nothing is added for that either.
    EXPECT_EQ(roi->fill(-1), 0);
    EXPECT_EQ(roi->fill(isolated + 1), 0);
    EXPECT_EQ(roi->fillPatch(-1), 0);
    EXPECT_EQ(roi->fillPatch(2 * grid.w * grid.h), 0);
    EXPECT_EQ(roi->getPoints(), list);
  }
  {
    // A one-point region: every triangle but those touching it is reached.
    auto roi = NewRegion();
    roi->addConnectedPoint(grid.V(0, 0));
    // Starts from the last triangle, in the corner opposite the single point. Of 32 triangles 30
    // are reached, which makes 90 entries.
    const int added = roi->fillPatch(2 * grid.w * grid.h - 1);
    // The corner vertex 0 is used by the first two triangles only.
    EXPECT_EQ(added, 3 * (2 * grid.w * grid.h - 2));
  }
}

// ---------------------------------------------------------------- the mesh under the region

TEST_F(RegionTest, RemovedMeshIsNeverTouchedAndTheRegionBelongsToNone) {
  Use(Grid{4, 4});
  auto roi = NewRegion();
  roi->addConnectedPoint(0);
  roi->addConnectedPoint(grid.V(4, 4));
  EXPECT_EQ(roi->GetActorID(), kMeshId);
  // The map held the sole owner, so from here any access to the old vertices would be a use of
  // freed memory. The calls below must find that out through the lookup.
  meshes.erase(kMeshId);  // freed: the lookup finds nothing any more

  EXPECT_TRUE(roi->getPoints().empty());
  EXPECT_EQ(roi->GetActorID(), -1);
  EXPECT_FALSE(roi->addConnectedPoint(3));
  roi->removeLastSegment();
  roi->connectCurToFirst();
  EXPECT_EQ(roi->fill(2), 0);
  CParametersMap out;
  EXPECT_FALSE(ROI::WriteCurRoiReply(roi.get(), out));
  std::string error;
  out.GetString("error", &error);
  EXPECT_EQ(error, "Error copying ROI coords.");
  // A new mesh under the old id (ids are never reused, but the region must
  // not come back to life on its own either).
  Use(Grid{4, 4});
  // The region has given up its id, so finding a mesh under the same number again changes nothing.
  EXPECT_EQ(roi->GetActorID(), -1);
  EXPECT_FALSE(roi->addPoint(1, true));
  EXPECT_EQ(Colors(Mesh()), original);
}

TEST_F(RegionTest, RebuiltMeshDropsTheEntriesWithoutTouchingItsColours) {
  struct Rebuild {
    const char* name;
    Grid grid;
    bool reverseTriangles;
  };
  // The third case keeps the vertex count and reverses the triangles, so a comparison of vertex
  // counts alone would not notice the rebuild.
  const Rebuild cases[] = {{"fewer vertices", Grid{2, 2}, false},
                           {"more vertices", Grid{9, 9}, false},
                           {"same vertex count, other triangles", Grid{4, 4}, true}};
  for (const Rebuild& c : cases) {
    SCOPED_TRACE(c.name);
    Use(Grid{4, 4});
    auto roi = NewRegion();
    roi->addConnectedPoint(grid.V(0, 0));
    roi->addConnectedPoint(grid.V(4, 4));  // vertex 24, beyond a 3 x 3 grid
    ASSERT_GT(roi->GetPointCount(), 2);

    auto rebuilt = MakeGrid(c.grid, 0, 50);
    // The data is copied out and assigned to the existing object, so the lookup keeps returning
    // the same mesh pointer while its contents change.
    std::vector<MeshVertex> vertices(rebuilt->GetVertices(), rebuilt->GetVertices() + rebuilt->GetVertexCount());
    std::vector<MeshTriangle> triangles(rebuilt->GetTriangles(), rebuilt->GetTriangles() + rebuilt->GetTriangleCount());
    if (c.reverseTriangles) std::reverse(triangles.begin(), triangles.end());
    std::string error;
    ASSERT_TRUE(Mesh().Assign(vertices, triangles, &error));
    // Taken before the region is asked anything, so a late restoration of old colours would show
    // as a difference.
    const std::vector<CColor> fresh = Colors(Mesh());

    EXPECT_EQ(roi->GetPointCount(), 0);
    // Unlike a removed mesh, a rebuilt one keeps its region; just the entries are dropped.
    EXPECT_EQ(roi->GetActorID(), kMeshId);
    roi->removeAllPoints();
    EXPECT_EQ(Colors(Mesh()), fresh);
    // The region goes on, on the new geometry.
    grid = c.grid;
    // Vertices 0 and 2 lie in the first row of all three grids, the smallest having three columns,
    // so one expected list fits each case.
    EXPECT_TRUE(roi->addConnectedPoint(grid.V(0, 0)));
    EXPECT_TRUE(roi->addConnectedPoint(grid.V(2, 0)));
    EXPECT_EQ(roi->getPoints(), (std::vector<int>{0, 2, 1, 0, 2}));
  }
  // A region deleted after the rebuild leaves the new colours alone.
  Use(Grid{3, 3});
  auto roi = NewRegion();
  roi->addConnectedPoint(5);
  Mesh().Release();
  auto rebuilt = MakeGrid(Grid{3, 3}, 0, 90);
  std::vector<MeshVertex> vertices(rebuilt->GetVertices(), rebuilt->GetVertices() + rebuilt->GetVertexCount());
  std::vector<MeshTriangle> triangles(rebuilt->GetTriangles(), rebuilt->GetTriangles() + rebuilt->GetTriangleCount());
  std::reverse(triangles.begin(), triangles.end());
  std::string error;
  ASSERT_TRUE(Mesh().Assign(vertices, triangles, &error));
  const std::vector<CColor> fresh = Colors(Mesh());
  // No call on the region comes between the rebuild and this, so the destructor itself has to
  // notice that its saved colours are out of date.
  roi.reset();
  EXPECT_EQ(Colors(Mesh()), fresh);
}

TEST_F(RegionTest, MovedVerticesKeepTheEntriesAndPathsFollowThem) {
  Use(Grid{6, 2});
  auto roi = NewRegion();
  // Vertices 7, 13 and 10 in rows of seven. The flat row is 6 long; after the lift, passing the
  // middle costs about 200, while going round it over a diagonal costs about 7.4.
  const int start = grid.V(0, 1), end = grid.V(6, 1), middle = grid.V(3, 1);
  roi->addConnectedPoint(start);
  // Lift the middle of the row: the straight path is now far longer than a
  // way round.
  Mesh().GetVertices()[middle].position[2] = 100;
  // Moving a vertex is not a rebuild: the entries stay valid, but the next path has to be measured
  // on the new positions.
  EXPECT_EQ(roi->getPoints(), std::vector<int>{start});
  roi->addConnectedPoint(end);
  const std::vector<int> list = roi->getPoints();
  EXPECT_EQ(std::count(list.begin(), list.end(), middle), 0);
  // Consecutive path vertices are neighbours on the grid.
  for (std::size_t k = 2; k + 1 < list.size(); ++k) {
    // The list is the start anchor, the path from end to start, then the end anchor. The loop
    // bounds leave out both anchors, so each pair compared lies within the path.
    const int a = list[k - 1], b = list[k];
    const int di = std::abs(a % 7 - b % 7), dj = std::abs(a / 7 - b / 7);
    EXPECT_TRUE(di <= 1 && dj <= 1 && di + dj > 0) << a << " to " << b;
  }
  roi->removeAllPoints();
  EXPECT_EQ(Colors(Mesh()), original);
}

TEST_F(RegionTest, MovingToAnotherMeshGivesTheFirstItsColoursBack) {
  Use(Grid{3, 3});
  meshes[kOtherMeshId] = MakeGrid(Grid{2, 2}, 0, 30);
  const std::vector<CColor> other = Colors(*meshes[kOtherMeshId]);
  auto roi = NewRegion();
  roi->addConnectedPoint(0);
  // 15 is the last vertex of the first mesh and lies outside the second, which has nine. That lets
  // the later click on 15 show which mesh the region checks against.
  roi->addConnectedPoint(15);
  EXPECT_TRUE(roi->setActor(kOtherMeshId));
  EXPECT_EQ(roi->GetActorID(), kOtherMeshId);
  EXPECT_TRUE(roi->getPoints().empty());
  EXPECT_EQ(Colors(Mesh()), original);
  EXPECT_TRUE(roi->addConnectedPoint(8));
  EXPECT_EQ(meshes[kOtherMeshId]->GetVertices()[8].color, kBlack);
  EXPECT_FALSE(roi->addConnectedPoint(15)) << "not a vertex of the 3 x 3 mesh";
  // No such mesh: the region belongs to none.
  EXPECT_FALSE(roi->setActor(77));
  EXPECT_EQ(roi->GetActorID(), -1);
  EXPECT_EQ(Colors(*meshes[kOtherMeshId]), other);
}

TEST_F(RegionTest, ThePathSearchBuildsItsAdjacencyOncePerMeshCopy) {
  Use(Grid{10, 10});
  auto roi = NewRegion();
  // Searches, a fill and an undo all change vertex colours. None of that may count as a new mesh,
  // or the adjacency would be built again.
  for (int v : {0, 120, 10, 60, 110, 0}) roi->addConnectedPoint(v);
  roi->fill(grid.V(5, 5));
  roi->addConnectedPoint(33);
  roi->removeLastSegment();
  roi->addConnectedPoint(77);
  EXPECT_EQ(roi->GetAdjacencyBuilds(), 1);
}

// ---------------------------------------------------------------- "get_cur_roi"

TEST_F(RegionTest, CurRoiReply) {
  Use(Grid{4, 4});
  std::string error;
  {
    CParametersMap out;
    EXPECT_FALSE(ROI::WriteCurRoiReply(nullptr, out));
    out.GetString("error", &error);
    EXPECT_EQ(error, "No ROI is defined.");
    EXPECT_EQ(out.GetArray("vertices"), nullptr);
  }
  auto roi = NewRegion();
  {
    CParametersMap out;
    // A region without entries gives the same error as one whose mesh is gone.
    EXPECT_FALSE(ROI::WriteCurRoiReply(roi.get(), out));
    out.GetString("error", &error);
    EXPECT_EQ(error, "Error copying ROI coords.");
  }
  roi->addConnectedPoint(0);
  roi->addConnectedPoint(2);
  // A second click on the same vertex adds one entry and no path, hence the two 2s at the end of
  // the expected list.
  roi->addConnectedPoint(2);
  {
    CParametersMap out;
    EXPECT_TRUE(ROI::WriteCurRoiReply(roi.get(), out));
    const CDoubleArray* vertices = out.GetArray("vertices");
    ASSERT_NE(vertices, nullptr);
    EXPECT_EQ(vertices->nDimensions, 1);
    const std::vector<double> expected{0, 2, 1, 0, 2, 2};
    // Fatal, because the next line builds a vector from this many values.
    ASSERT_EQ(vertices->nTotalItems, static_cast<int>(expected.size()));
    EXPECT_EQ(std::vector<double>(vertices->fValues, vertices->fValues + vertices->nTotalItems), expected);
    // The default differs from -1, the id of a region without a mesh, so a missing field cannot
    // pass for either answer.
    EXPECT_EQ(out.GetInt("actor", -99), kMeshId);
    EXPECT_FALSE(out.GetString("error", &error));
  }
}

}  // namespace
