#include "vtkPolyDataSingleSourceShortestPath.h"

#include <gtest/gtest.h>

#include <vtkCallbackCommand.h>
#include <vtkCellArray.h>
#include <vtkCommand.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Point = std::array<double, 3>;
using Cell = std::vector<vtkIdType>;

struct MeshSpec {
  std::vector<Point> points;
  std::vector<Cell> verts, lines, polys, strips;
};

vtkSmartPointer<vtkCellArray> makeCells(const std::vector<Cell>& cells) {
  auto array = vtkSmartPointer<vtkCellArray>::New();
  for (const Cell& c : cells) array->InsertNextCell(static_cast<vtkIdType>(c.size()), c.data());
  return array;
}

vtkSmartPointer<vtkPolyData> makePolyData(const MeshSpec& m) {
  auto pd = vtkSmartPointer<vtkPolyData>::New();
  vtkNew<vtkPoints> points;
  points->SetDataTypeToDouble();
  for (const Point& p : m.points) points->InsertNextPoint(p.data());
  pd->SetPoints(points);
  if (!m.verts.empty()) pd->SetVerts(makeCells(m.verts));
  if (!m.lines.empty()) pd->SetLines(makeCells(m.lines));
  if (!m.polys.empty()) pd->SetPolys(makeCells(m.polys));
  if (!m.strips.empty()) pd->SetStrips(makeCells(m.strips));
  return pd;
}

// Counts the filter's error and warning events (an observer also keeps VTK
// from printing them).
struct EventCounter {
  int errors = 0;
  int warnings = 0;
  vtkNew<vtkCallbackCommand> onError, onWarning;
  explicit EventCounter(vtkObject* watched) {
    onError->SetClientData(&errors);
    onError->SetCallback([](vtkObject*, unsigned long, void* count, void*) { ++*static_cast<int*>(count); });
    onWarning->SetClientData(&warnings);
    onWarning->SetCallback([](vtkObject*, unsigned long, void* count, void*) { ++*static_cast<int*>(count); });
    watched->AddObserver(vtkCommand::ErrorEvent, onError);
    watched->AddObserver(vtkCommand::WarningEvent, onWarning);
  }
};

struct PathResult {
  std::vector<vtkIdType> ids;
  std::vector<double> d;
  vtkSmartPointer<vtkPolyData> output;
};

PathResult collect(vtkPolyDataSingleSourceShortestPath* filter) {
  PathResult r;
  vtkIdList* list = filter->GetIdList();
  for (vtkIdType i = 0; i < list->GetNumberOfIds(); ++i) r.ids.push_back(list->GetId(i));
  vtkDoubleArray* d = filter->Getd();
  for (vtkIdType i = 0; i < d->GetNumberOfTuples(); ++i) r.d.push_back(d->GetValue(i));
  r.output = filter->GetOutput();
  return r;
}

PathResult findPath(vtkPolyData* pd, vtkIdType start, vtkIdType end, bool stopAtEnd = false) {
  vtkNew<vtkPolyDataSingleSourceShortestPath> filter;
  filter->SetInputData(pd);
  filter->SetStartVertex(start);
  filter->SetEndVertex(end);
  filter->SetStopWhenEndReached(stopAtEnd ? 1 : 0);
  filter->Update();
  return collect(filter);
}

// The output must be the id list's points, in its order, joined by one polyline.
void expectOutputFollows(vtkPolyData* input, const PathResult& r) {
  vtkPolyData* out = r.output;
  ASSERT_EQ(out->GetNumberOfPoints(), static_cast<vtkIdType>(r.ids.size()));
  if (r.ids.empty()) {
    EXPECT_EQ(out->GetNumberOfCells(), 0);
    return;
  }
  ASSERT_EQ(out->GetNumberOfLines(), 1);
  ASSERT_EQ(out->GetNumberOfCells(), 1);
  vtkNew<vtkIdList> cell;
  out->GetLines()->GetCellAtId(0, cell);
  ASSERT_EQ(cell->GetNumberOfIds(), static_cast<vtkIdType>(r.ids.size()));
  for (size_t i = 0; i < r.ids.size(); ++i) {
    EXPECT_EQ(cell->GetId(static_cast<vtkIdType>(i)), static_cast<vtkIdType>(i));
    double expected[3], actual[3];
    input->GetPoint(r.ids[i], expected);
    out->GetPoint(static_cast<vtkIdType>(i), actual);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(actual[k], expected[k]) << "point " << i;
  }
}

double length(const Point& a, const Point& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

// All-pairs distances by Floyd-Warshall over a directed weight matrix
// (infinity: no edge).
using Matrix = std::vector<std::vector<double>>;
constexpr double kInf = std::numeric_limits<double>::infinity();

Matrix floydWarshall(Matrix w) {
  const size_t n = w.size();
  for (size_t i = 0; i < n; ++i) w[i][i] = 0;
  for (size_t k = 0; k < n; ++k)
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < n; ++j)
        if (w[i][k] + w[k][j] < w[i][j]) w[i][j] = w[i][k] + w[k][j];
  return w;
}

// Euclidean weights for a list of undirected edges; weight[v] (if given)
// divides the length of every edge entering v by its square, 0 meaning none.
Matrix edgeWeights(const std::vector<Point>& pts, const std::set<std::pair<vtkIdType, vtkIdType>>& edges,
                   const std::vector<double>& weight = {}) {
  Matrix w(pts.size(), std::vector<double>(pts.size(), kInf));
  for (const auto& [a, b] : edges) {
    const double len = length(pts[a], pts[b]);
    const auto into = [&](vtkIdType v) {
      return weight.empty() || weight[v] == 0 ? len : len / (weight[v] * weight[v]);
    };
    w[a][b] = into(b);
    w[b][a] = into(a);
  }
  return w;
}

void addEdge(std::set<std::pair<vtkIdType, vtkIdType>>& edges, vtkIdType a, vtkIdType b) {
  edges.insert({std::min(a, b), std::max(a, b)});
}

void expectDistancesMatch(const std::vector<double>& d, const std::vector<double>& reference,
                          const std::string& where) {
  ASSERT_EQ(d.size(), reference.size()) << where;
  for (size_t v = 0; v < d.size(); ++v) {
    if (reference[v] == kInf)
      EXPECT_EQ(d[v], -1.0) << where << " vertex " << v;
    else
      EXPECT_NEAR(d[v], reference[v], 1e-9 * (1 + reference[v])) << where << " vertex " << v;
  }
}

// ---------------------------------------------------------------------------

TEST(vtkPolyDataSingleSourceShortestPath, ChainOfLinesGivesEndToStart) {
  MeshSpec m;
  m.points = {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {4, 2, 1}};
  m.lines = {{0, 1}, {1, 2}, {2, 3}};
  auto pd = makePolyData(m);
  const PathResult r = findPath(pd, 0, 3);
  EXPECT_EQ(r.ids, (std::vector<vtkIdType>{3, 2, 1, 0}));
  expectOutputFollows(pd, r);
  EXPECT_EQ(r.d, (std::vector<double>{0, 1, 3, 3 + std::sqrt(10.0)}));
}

TEST(vtkPolyDataSingleSourceShortestPath, StartEqualToEndIsOnePointPath) {
  MeshSpec m;
  m.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}};
  m.polys = {{0, 1, 2}};  // vertex 3 belongs to no cell
  auto pd = makePolyData(m);
  for (vtkIdType v : {0, 2, 3}) {
    const PathResult r = findPath(pd, v, v);
    EXPECT_EQ(r.ids, std::vector<vtkIdType>{v});
    expectOutputFollows(pd, r);
    EXPECT_EQ(r.d[v], 0.0);
  }
}

// Equal-length paths: which one is returned depends on the order in which
// edges were first met and on the heap never moving an entry past an equal one.
TEST(vtkPolyDataSingleSourceShortestPath, TiesFollowInsertionOrderAndHeap) {
  // Unit square 0 (0,0), 1 (1,0), 2 (0,1), 3 (1,1) with four line cells; both
  // ways from 0 to 3 have length 2. Whichever of 1 and 2 comes first in 0's
  // list is settled first and enters 3 into the heap; the other one reaches 3
  // at the same distance and does not replace it.
  const std::vector<Point> square = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  struct Case {
    const char* name;
    std::vector<Cell> lines;
    std::vector<vtkIdType> expected;
  };
  const Case cases[] = {
      {"0-1 first", {{0, 1}, {0, 2}, {1, 3}, {2, 3}}, {3, 1, 0}},
      {"0-2 first", {{0, 2}, {0, 1}, {1, 3}, {2, 3}}, {3, 2, 0}},
      {"3's edges listed first", {{2, 3}, {1, 3}, {0, 1}, {0, 2}}, {3, 1, 0}},
      {"cells written backwards", {{1, 0}, {2, 0}, {3, 1}, {3, 2}}, {3, 1, 0}},
  };
  for (const Case& c : cases) {
    MeshSpec m;
    m.points = square;
    m.lines = c.lines;
    EXPECT_EQ(findPath(makePolyData(m), 0, 3).ids, c.expected) << c.name;
  }

  // Within a polygon cell the closing edge p0-p(n-1) is joined first, then
  // p0-p1, p1-p2, ... From 1 to 2 on two triangles the ways via 0 and via 3
  // both have length 2: triangle (1,3,0) gives 1 the list [0, 3], so 0 settles
  // first and enters 2; triangle (3,0,1) gives [3, 0] and 3 wins.
  struct TriangleCase {
    std::vector<Cell> polys;
    std::vector<vtkIdType> expected;
  };
  const TriangleCase triangleCases[] = {
      {{{1, 3, 0}, {0, 3, 2}}, {2, 0, 1}},
      {{{3, 0, 1}, {0, 3, 2}}, {2, 3, 1}},
  };
  for (const TriangleCase& c : triangleCases) {
    MeshSpec m;
    m.points = square;
    m.polys = c.polys;
    EXPECT_EQ(findPath(makePolyData(m), 1, 2).ids, c.expected) << c.polys[0][0] << c.polys[0][1] << c.polys[0][2];
  }

  // Line cells come before polygon cells. Lines 1-3 and 3-2 and the pentagon
  // (1, 0, 2, 4, 5) with 4 and 5 far away: 1's list is [3, 5, 0], and 3 (entered
  // first at distance 1) settles before 0 (also at 1) and enters 2. Polygons
  // first would give [5, 0, 3] and the way via 0.
  MeshSpec mixed;
  mixed.points = square;
  mixed.points.push_back({-5, 5, 0});
  mixed.points.push_back({5, -5, 0});
  mixed.lines = {{1, 3}, {3, 2}};
  mixed.polys = {{1, 0, 2, 4, 5}};
  EXPECT_EQ(findPath(makePolyData(mixed), 1, 2).ids, (std::vector<vtkIdType>{2, 3, 1}));

  // A 3x3 grid of unit line cells (id = 3 * row + column; each point's cell to
  // its right, then the one below). From 0 to 8 all six paths have length 4.
  // Heap trace: 0 enters 1 and 3; 1 settles and enters 2 and 4 (heap 3,2,4);
  // extracting 3 moves 4 to the top (heap 4,2), so 4 settles before 2 and is
  // the one that enters 5; 5 settles before 7 and enters 8. A first-in
  // first-out order would have settled 2 before 4 and given 8, 5, 2, 1, 0.
  MeshSpec grid;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      grid.points.push_back({double(c), double(r), 0});
      const vtkIdType i = 3 * r + c;
      if (c < 2) grid.lines.push_back({i, i + 1});
      if (r < 2) grid.lines.push_back({i, i + 3});
    }
  auto gridPd = makePolyData(grid);
  const PathResult g = findPath(gridPd, 0, 8);
  EXPECT_EQ(g.ids, (std::vector<vtkIdType>{8, 5, 4, 1, 0}));
  expectOutputFollows(gridPd, g);
}

// A band of triangles along x, bottom row 0..n-1, top row n..2n-1. The bottom
// edge is the only shortest way between the bottom corners. The same points
// as one triangle strip cell have no edges at all.
TEST(vtkPolyDataSingleSourceShortestPath, TriangleBandAndStripCell) {
  const vtkIdType n = 6;
  MeshSpec band;
  for (vtkIdType i = 0; i < n; ++i) band.points.push_back({double(i), 0, 0});
  for (vtkIdType i = 0; i < n; ++i) band.points.push_back({double(i), 1, 0});
  for (vtkIdType i = 0; i + 1 < n; ++i) {
    band.polys.push_back({i, i + 1, n + i});
    band.polys.push_back({i + 1, n + i + 1, n + i});
  }
  auto pd = makePolyData(band);
  std::vector<vtkIdType> bottom;
  for (vtkIdType i = n - 1; i >= 0; --i) bottom.push_back(i);
  for (bool stop : {false, true}) {
    const PathResult r = findPath(pd, 0, n - 1, stop);
    EXPECT_EQ(r.ids, bottom) << "stop " << stop;
    expectOutputFollows(pd, r);
    EXPECT_DOUBLE_EQ(r.d[n - 1], double(n - 1));
  }

  MeshSpec strip;
  strip.points = band.points;
  Cell zigzag;
  for (vtkIdType i = 0; i < n; ++i) {
    zigzag.push_back(i);
    zigzag.push_back(n + i);
  }
  strip.strips = {zigzag};
  auto stripPd = makePolyData(strip);
  const PathResult r = findPath(stripPd, 0, n - 1);
  EXPECT_TRUE(r.ids.empty());
  expectOutputFollows(stripPd, r);
}

// Which cells give edges, checked from every start against the expected edge
// set (points in convex position, so every edge is the unique shortest way
// between its ends and a missing or extra edge changes some distance).
TEST(vtkPolyDataSingleSourceShortestPath, CellTypesThatGiveEdges) {
  std::vector<Point> pts;
  for (int k = 0; k < 6; ++k)
    pts.push_back({std::cos(2 * vtkMath::Pi() * k / 6 + 0.3), 1.3 * std::sin(2 * vtkMath::Pi() * k / 6 + 0.3), 0});
  struct Case {
    const char* name;
    MeshSpec cells;
    std::vector<std::pair<vtkIdType, vtkIdType>> edges;
    bool warns;
  };
  const auto spec = [&](std::vector<Cell> verts, std::vector<Cell> lines, std::vector<Cell> polys,
                        std::vector<Cell> strips) {
    MeshSpec m;
    m.points = pts;
    m.verts = std::move(verts);
    m.lines = std::move(lines);
    m.polys = std::move(polys);
    m.strips = std::move(strips);
    return m;
  };
  const Case cases[] = {
      {"vertex", spec({{0}}, {}, {}, {}), {}, false},
      {"poly-vertex", spec({{0, 1, 2}}, {}, {}, {}), {}, false},
      {"line", spec({}, {{0, 1}}, {}, {}), {{0, 1}}, false},
      {"poly-line", spec({}, {{0, 1, 2}}, {}, {}), {}, false},
      {"triangle", spec({}, {}, {{0, 1, 2}}, {}), {{0, 1}, {1, 2}, {0, 2}}, false},
      {"quad", spec({}, {}, {{0, 1, 2, 3}}, {}), {}, false},
      {"pentagon", spec({}, {}, {{0, 1, 2, 3, 4}}, {}), {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {0, 4}}, false},
      {"pentagon out of order", spec({}, {}, {{5, 3, 1, 0, 2}}, {}), {{5, 3}, {3, 1}, {1, 0}, {0, 2}, {2, 5}}, false},
      {"triangle strip", spec({}, {}, {}, {{0, 1, 2, 3}}), {}, false},
      {"all kinds together", spec({{5}}, {{4, 5}, {1, 2, 3}}, {{0, 1, 2, 3}, {3, 4, 5}}, {{0, 2, 4}}),
       {{4, 5}, {3, 4}, {3, 5}}, false},
      {"triangle naming a missing point", spec({}, {}, {{0, 1, 99}, {2, 3, 4}}, {}),
       {{2, 3}, {3, 4}, {2, 4}}, true},
      {"line naming a negative point", spec({}, {{-1, 0}, {0, 5}}, {}, {}), {{0, 5}}, true},
  };
  for (const Case& c : cases) {
    auto pd = makePolyData(c.cells);
    std::set<std::pair<vtkIdType, vtkIdType>> edges;
    for (const auto& [a, b] : c.edges) addEdge(edges, a, b);
    const Matrix reference = floydWarshall(edgeWeights(pts, edges));
    for (vtkIdType s = 0; s < vtkIdType(pts.size()); ++s) {
      vtkNew<vtkPolyDataSingleSourceShortestPath> filter;
      EventCounter events(filter);
      filter->SetInputData(pd);
      filter->SetStartVertex(s);
      filter->SetEndVertex(s);
      filter->Update();
      expectDistancesMatch(collect(filter).d, reference[s], std::string(c.name) + " from " + std::to_string(s));
      EXPECT_EQ(events.errors, 0) << c.name;
      EXPECT_EQ(events.warnings > 0, c.warns) << c.name;
    }
  }
}

// Start or end ids outside the mesh give an empty path and an error report,
// never an access outside the per-vertex arrays.
TEST(vtkPolyDataSingleSourceShortestPath, IdsOutsideTheMeshGiveEmptyPath) {
  MeshSpec m;
  m.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  m.polys = {{0, 1, 2}};
  auto triangle = makePolyData(m);
  auto empty = vtkSmartPointer<vtkPolyData>::New();
  const vtkIdType huge = std::numeric_limits<vtkIdType>::max();
  struct Case {
    vtkPolyData* input;
    vtkIdType start, end;
  };
  const Case cases[] = {
      {triangle, -1, 0}, {triangle, 0, -1}, {triangle, 3, 0},     {triangle, 0, 3},
      {triangle, 3, 3},  {triangle, huge, 1}, {triangle, 1, huge}, {triangle, -huge, -1},
      {empty, 0, 0},     {empty, 0, 1},
  };
  for (const Case& c : cases) {
    vtkNew<vtkPolyDataSingleSourceShortestPath> filter;
    EventCounter events(filter);
    filter->SetInputData(c.input);
    filter->SetStartVertex(c.start);
    filter->SetEndVertex(c.end);
    filter->Update();
    const PathResult r = collect(filter);
    const std::string where = std::to_string(c.start) + " -> " + std::to_string(c.end);
    EXPECT_TRUE(r.ids.empty()) << where;
    expectOutputFollows(c.input, r);
    EXPECT_EQ(r.d, std::vector<double>(c.input->GetNumberOfPoints(), -1.0)) << where;
    EXPECT_EQ(events.errors, 1) << where;
  }
}

// An end vertex in another piece of the mesh: empty path, no error; the
// start's piece is fully searched and the other piece stays untouched.
TEST(vtkPolyDataSingleSourceShortestPath, UnreachableEndGivesEmptyPath) {
  MeshSpec m;
  m.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}, {9, 9, 9}};
  m.polys = {{0, 1, 2}, {3, 4, 5}};
  auto pd = makePolyData(m);
  struct Case {
    vtkIdType start, end;
    bool stop;
  };
  for (const Case& c : {Case{0, 4, false}, Case{0, 4, true}, Case{4, 1, false}, Case{2, 6, true},
                        Case{6, 0, false}}) {
    vtkNew<vtkPolyDataSingleSourceShortestPath> filter;
    EventCounter events(filter);
    filter->SetInputData(pd);
    filter->SetStartVertex(c.start);
    filter->SetEndVertex(c.end);
    filter->SetStopWhenEndReached(c.stop);
    filter->Update();
    const PathResult r = collect(filter);
    EXPECT_TRUE(r.ids.empty()) << c.start << " -> " << c.end;
    expectOutputFollows(pd, r);
    const auto piece = [](vtkIdType v) { return v < 3 ? 0 : v < 6 ? 1 : 2; };
    for (vtkIdType v = 0; v < 7; ++v)
      EXPECT_EQ(r.d[v] >= 0, piece(v) == piece(c.start)) << c.start << " -> " << c.end << " vertex " << v;
    EXPECT_EQ(events.errors + events.warnings, 0);
  }
}

// Random triangulated grids with holes, extra line cells and ignored quads,
// against Floyd-Warshall over the edges the cells should give.
struct RandomMesh {
  std::vector<Point> points;
  MeshSpec spec;
  std::set<std::pair<vtkIdType, vtkIdType>> edges;
};

RandomMesh randomMesh(std::mt19937& rng) {
  std::uniform_int_distribution<int> side(2, 7);
  std::uniform_real_distribution<double> jitter(-0.3, 0.3);
  std::uniform_real_distribution<double> unit(0, 1);
  const int w = side(rng), h = side(rng);
  RandomMesh m;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) m.points.push_back({c + jitter(rng), r + jitter(rng), jitter(rng)});
  // Some meshes use a coarse lattice so that many paths tie in length.
  if (unit(rng) < 0.3)
    for (Point& p : m.points) p = {std::round(p[0]), std::round(p[1]), 0};
  const auto id = [w](int r, int c) { return vtkIdType(r * w + c); };
  for (int r = 0; r + 1 < h; ++r)
    for (int c = 0; c + 1 < w; ++c) {
      const vtkIdType a = id(r, c), b = id(r, c + 1), cc = id(r + 1, c + 1), dd = id(r + 1, c);
      const double kind = unit(rng);
      if (kind < 0.15) continue;  // a hole
      if (kind < 0.25) {          // a quad: gives no edges
        m.spec.polys.push_back({a, b, cc, dd});
        continue;
      }
      const std::array<Cell, 2> tris = unit(rng) < 0.5 ? std::array<Cell, 2>{Cell{a, b, cc}, Cell{a, cc, dd}}
                                                       : std::array<Cell, 2>{Cell{a, b, dd}, Cell{b, cc, dd}};
      for (const Cell& t : tris) {
        m.spec.polys.push_back(t);
        addEdge(m.edges, t[0], t[1]);
        addEdge(m.edges, t[1], t[2]);
        addEdge(m.edges, t[0], t[2]);
      }
    }
  std::uniform_int_distribution<vtkIdType> any(0, vtkIdType(m.points.size()) - 1);
  for (int i = 0; i < 3; ++i) {
    const vtkIdType a = any(rng), b = any(rng);
    if (a == b) continue;
    m.spec.lines.push_back({a, b});
    addEdge(m.edges, a, b);
  }
  m.spec.points = m.points;
  return m;
}

void checkPath(vtkPolyData* pd, const RandomMesh& m, const Matrix& weights, const Matrix& reference,
               vtkIdType start, vtkIdType end, const PathResult& r, const std::string& where) {
  if (reference[start][end] == kInf) {
    EXPECT_TRUE(r.ids.empty()) << where;
    expectOutputFollows(pd, r);
    return;
  }
  ASSERT_FALSE(r.ids.empty()) << where;
  EXPECT_EQ(r.ids.front(), end) << where;
  EXPECT_EQ(r.ids.back(), start) << where;
  // Walked from the start: each step must be an edge, and the steps' costs
  // must add up to the shortest distance.
  double total = 0;
  for (size_t i = r.ids.size() - 1; i > 0; --i) {
    const vtkIdType from = r.ids[i], to = r.ids[i - 1];
    ASSERT_TRUE(m.edges.count({std::min(from, to), std::max(from, to)})) << where << " step " << from << "-" << to;
    total += weights[from][to];
  }
  EXPECT_NEAR(total, reference[start][end], 1e-9 * (1 + total)) << where;
  EXPECT_NEAR(r.d[end], reference[start][end], 1e-9 * (1 + total)) << where;
  expectOutputFollows(pd, r);
}

TEST(vtkPolyDataSingleSourceShortestPath, RandomMeshesMatchFloydWarshall) {
  std::mt19937 rng(20240611);
  for (int trial = 0; trial < 60; ++trial) {
    const RandomMesh m = randomMesh(rng);
    auto pd = makePolyData(m.spec);
    const Matrix weights = edgeWeights(m.points, m.edges);
    const Matrix reference = floydWarshall(weights);
    std::uniform_int_distribution<vtkIdType> any(0, vtkIdType(m.points.size()) - 1);
    for (int q = 0; q < 6; ++q) {
      const vtkIdType s = any(rng), e = any(rng);
      const std::string where = "trial " + std::to_string(trial) + " " + std::to_string(s) + " -> " + std::to_string(e);
      const PathResult full = findPath(pd, s, e);
      expectDistancesMatch(full.d, reference[s], where);
      checkPath(pd, m, weights, reference, s, e, full, where);
      // Stopping once the end is settled cannot change its predecessor chain.
      const PathResult stopped = findPath(pd, s, e, true);
      EXPECT_EQ(stopped.ids, full.ids) << where;
    }
  }
}

// Scalar weights of any numeric type; a zero scalar leaves the length alone.
TEST(vtkPolyDataSingleSourceShortestPath, ScalarWeightsDivideBySquaredScalarOfTarget) {
  std::mt19937 rng(77);
  std::uniform_real_distribution<double> scale(0.5, 2.0);
  for (int trial = 0; trial < 20; ++trial) {
    const RandomMesh m = randomMesh(rng);
    auto pd = makePolyData(m.spec);
    std::vector<double> weight(m.points.size());
    vtkNew<vtkFloatArray> scalars;
    for (size_t v = 0; v < weight.size(); ++v) {
      const float s = v % 5 == 0 ? 0.0f : static_cast<float>(scale(rng));
      scalars->InsertNextValue(s);
      weight[v] = s;
    }
    pd->GetPointData()->SetScalars(scalars);
    const Matrix weights = edgeWeights(m.points, m.edges, weight);
    const Matrix reference = floydWarshall(weights);
    for (vtkIdType s : {vtkIdType(0), vtkIdType(m.points.size() - 1)}) {
      const vtkIdType e = vtkIdType(m.points.size() - 1) - s;
      vtkNew<vtkPolyDataSingleSourceShortestPath> filter;
      filter->SetInputData(pd);
      filter->SetStartVertex(s);
      filter->SetEndVertex(e);
      filter->UseScalarWeightsOn();
      filter->Update();
      const PathResult r = collect(filter);
      const std::string where = "trial " + std::to_string(trial) + " from " + std::to_string(s);
      expectDistancesMatch(r.d, reference[s], where);
      checkPath(pd, m, weights, reference, s, e, r, where);
    }
  }
}

// One filter run again after its settings or its input change gives the same
// as a fresh filter: nothing of the previous run is left over.
TEST(vtkPolyDataSingleSourceShortestPath, RerunsStartFromScratch) {
  MeshSpec chain;
  chain.points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
  chain.lines = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
  MeshSpec apart;
  apart.points = {{0, 0, 0}, {1, 0, 0}, {7, 0, 0}};
  apart.lines = {{0, 1}};
  auto chainPd = makePolyData(chain);
  auto apartPd = makePolyData(apart);

  vtkNew<vtkPolyDataSingleSourceShortestPath> filter;
  EXPECT_STREQ(filter->GetClassName(), "vtkPolyDataSingleSourceShortestPath");
  EXPECT_TRUE(filter->IsA("vtkPolyDataAlgorithm"));
  EXPECT_EQ(filter->GetStartVertex(), 0);
  EXPECT_EQ(filter->GetEndVertex(), 0);
  EXPECT_EQ(filter->GetStopWhenEndReached(), 0);
  EXPECT_EQ(filter->GetUseScalarWeights(), 0);

  filter->SetInputData(chainPd);
  filter->SetStartVertex(4);
  filter->SetEndVertex(1);
  filter->Update();
  EXPECT_EQ(collect(filter).ids, (std::vector<vtkIdType>{1, 2, 3, 4}));

  // Setting an unchanged value is not a modification.
  const vtkMTimeType before = filter->GetMTime();
  filter->SetEndVertex(1);
  filter->SetStopWhenEndReached(0);
  EXPECT_EQ(filter->GetMTime(), before);
  filter->StopWhenEndReachedOn();
  EXPECT_GT(filter->GetMTime(), before);

  filter->SetEndVertex(3);
  filter->Update();
  EXPECT_EQ(collect(filter).ids, (std::vector<vtkIdType>{3, 4}));

  filter->SetInputData(apartPd);
  filter->SetStartVertex(0);
  filter->SetEndVertex(2);
  filter->Update();
  PathResult r = collect(filter);
  EXPECT_TRUE(r.ids.empty());
  EXPECT_EQ(r.d, (std::vector<double>{0, 1, -1}));
  expectOutputFollows(apartPd, r);

  filter->SetEndVertex(1);
  filter->Update();
  r = collect(filter);
  EXPECT_EQ(r.ids, (std::vector<vtkIdType>{1, 0}));
  expectOutputFollows(apartPd, r);
}

}  // namespace
