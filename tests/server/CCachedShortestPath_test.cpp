// The shortest-path filter that keeps its adjacency between runs on one input:
// the same paths as the filter built afresh for every run, ties included.
#include "CCachedShortestPath.h"

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkNew.h>
#include <vtkOutputWindow.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace {

// A grid of (w + 1) x (h + 1) points split into triangles, each quad cut along
// a random diagonal, the points jittered (or not: exact ties everywhere).
// `pieces` copies side by side share no point.
vtkSmartPointer<vtkPolyData> RandomGrid(std::mt19937& rng, int w, int h, double jitter, int pieces = 1) {
  std::uniform_real_distribution<double> offset(-jitter, jitter);
  std::bernoulli_distribution diagonal(0.5);
  vtkNew<vtkPoints> points;
  points->SetDataTypeToDouble();
  vtkNew<vtkCellArray> polys;
  for (int piece = 0; piece < pieces; ++piece) {
    const vtkIdType base = points->GetNumberOfPoints();
    for (int j = 0; j <= h; ++j)
      for (int i = 0; i <= w; ++i) points->InsertNextPoint(i + offset(rng) + piece * (w + 5), j + offset(rng), 0);
    const auto at = [base, w](int i, int j) { return base + static_cast<vtkIdType>(j) * (w + 1) + i; };
    for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) {
        const vtkIdType a = at(i, j), b = at(i + 1, j), c = at(i, j + 1), d = at(i + 1, j + 1);
        if (diagonal(rng)) {
          const vtkIdType t1[3] = {a, b, d}, t2[3] = {a, d, c};
          polys->InsertNextCell(3, t1);
          polys->InsertNextCell(3, t2);
        } else {
          const vtkIdType t1[3] = {a, b, c}, t2[3] = {b, d, c};
          polys->InsertNextCell(3, t1);
          polys->InsertNextCell(3, t2);
        }
      }
    }
  }
  auto pd = vtkSmartPointer<vtkPolyData>::New();
  pd->SetPoints(points);
  pd->SetPolys(polys);
  return pd;
}

std::vector<vtkIdType> Ids(vtkIdList* list) {
  std::vector<vtkIdType> ids;
  for (vtkIdType i = 0; i < list->GetNumberOfIds(); ++i) ids.push_back(list->GetId(i));
  return ids;
}

// The filter as it is without a cache: everything built for this one run,
// searching until every reachable point is settled.
std::vector<vtkIdType> FreshPath(vtkPolyData* input, vtkIdType start, vtkIdType end) {
  vtkNew<vtkPolyDataSingleSourceShortestPath> filter;
  filter->SetInputData(input);
  filter->SetStartVertex(start);
  filter->SetEndVertex(end);
  filter->Update();
  return Ids(filter->GetIdList());
}

// Distances from the start as the fresh filter leaves them (-1: not reached).
std::vector<double> FreshDistances(vtkPolyData* input, vtkIdType start, vtkIdType end, bool stopAtEnd) {
  vtkNew<vtkPolyDataSingleSourceShortestPath> filter;
  filter->SetInputData(input);
  filter->SetStartVertex(start);
  filter->SetEndVertex(end);
  filter->SetStopWhenEndReached(stopAtEnd);
  filter->Update();
  vtkDoubleArray* d = filter->Getd();
  return std::vector<double>(d->GetPointer(0), d->GetPointer(0) + d->GetNumberOfTuples());
}

std::vector<double> Distances(CCachedShortestPath* filter) {
  vtkDoubleArray* d = filter->Getd();
  return std::vector<double>(d->GetPointer(0), d->GetPointer(0) + d->GetNumberOfTuples());
}

std::vector<vtkIdType> CachedPath(CCachedShortestPath* filter, vtkIdType start, vtkIdType end) {
  filter->SetStartVertex(start);
  filter->SetEndVertex(end);
  filter->Update();
  return Ids(filter->GetIdList());
}

class CachedShortestPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Bad ids are reported through VTK's error output; keep the log quiet.
    vtkOutputWindow::SetGlobalWarningDisplay(0);
  }
  void TearDown() override { vtkOutputWindow::SetGlobalWarningDisplay(1); }
};

TEST_F(CachedShortestPathTest, SamePathsAsTheFreshFilterOnRandomGridsWithOneAdjacency) {
  std::mt19937 rng(20240611);
  struct Case {
    int w, h;
    double jitter;
    bool stopAtEnd;
  };
  const Case cases[] = {{6, 5, 0.0, false}, {6, 5, 0.0, true}, {9, 7, 0.3, false}, {9, 7, 0.3, true},
                        {15, 3, 0.1, true},  {1, 1, 0.0, true},  {30, 30, 0.0, true}, {30, 30, 0.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " jitter " << c.jitter << " stop " << c.stopAtEnd);
    auto grid = RandomGrid(rng, c.w, c.h, c.jitter);
    vtkNew<CCachedShortestPath> cached;
    cached->SetInputData(grid);
    cached->SetStopWhenEndReached(c.stopAtEnd);
    const vtkIdType n = grid->GetNumberOfPoints();
    std::uniform_int_distribution<vtkIdType> pick(0, n - 1);
    for (int q = 0; q < 40; ++q) {
      const vtkIdType s = pick(rng), e = pick(rng);
      const std::vector<vtkIdType> expected = FreshPath(grid, s, e);
      ASSERT_EQ(CachedPath(cached, s, e), expected) << "from " << s << " to " << e;
      // The distances too, bit for bit, the unsettled front included.
      ASSERT_EQ(Distances(cached), FreshDistances(grid, s, e, c.stopAtEnd)) << "from " << s << " to " << e;
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(expected.front(), e);
      EXPECT_EQ(expected.back(), s);
    }
    EXPECT_EQ(cached->GetAdjacencyBuilds(), 1);
  }
}

TEST_F(CachedShortestPathTest, LinesAndPolygonsJoinAsInTheFilterAndOtherCellsAddNothing) {
  // Points on a circle; lines of two points, a quadrilateral and a poly-line
  // (no edges), a pentagon and triangles.
  vtkNew<vtkPoints> points;
  points->SetDataTypeToDouble();
  for (int i = 0; i < 12; ++i) points->InsertNextPoint(std::cos(i * 0.5), std::sin(i * 0.5), 0);
  vtkNew<vtkCellArray> lines;
  const vtkIdType line[2] = {0, 6}, polyLine[3] = {1, 7, 2};
  lines->InsertNextCell(2, line);
  lines->InsertNextCell(3, polyLine);
  vtkNew<vtkCellArray> polys;
  const vtkIdType quad[4] = {2, 3, 9, 8}, pentagon[5] = {3, 4, 5, 10, 11}, triangle[3] = {6, 7, 8};
  const vtkIdType triangle2[3] = {8, 9, 3};
  polys->InsertNextCell(4, quad);
  polys->InsertNextCell(5, pentagon);
  polys->InsertNextCell(3, triangle);
  polys->InsertNextCell(3, triangle2);
  auto pd = vtkSmartPointer<vtkPolyData>::New();
  pd->SetPoints(points);
  pd->SetLines(lines);
  pd->SetPolys(polys);
  vtkNew<CCachedShortestPath> cached;
  cached->SetInputData(pd);
  for (vtkIdType s = 0; s < 12; ++s)
    for (vtkIdType e = 0; e < 12; ++e) ASSERT_EQ(CachedPath(cached, s, e), FreshPath(pd, s, e)) << s << " " << e;
  EXPECT_TRUE(CachedPath(cached, 1, 0).empty()) << "point 1 is only on the poly-line";
  EXPECT_EQ(cached->GetAdjacencyBuilds(), 1);
}

TEST_F(CachedShortestPathTest, ScalarWeightsUseTheFilterItself) {
  std::mt19937 rng(5);
  auto grid = RandomGrid(rng, 8, 8, 0.2);
  vtkNew<vtkDoubleArray> weights;
  weights->SetNumberOfTuples(grid->GetNumberOfPoints());
  std::uniform_real_distribution<double> w(0.5, 3);
  for (vtkIdType i = 0; i < grid->GetNumberOfPoints(); ++i) weights->SetValue(i, w(rng));
  grid->GetPointData()->SetScalars(weights);
  vtkNew<CCachedShortestPath> cached;
  cached->SetInputData(grid);
  cached->UseScalarWeightsOn();
  vtkNew<vtkPolyDataSingleSourceShortestPath> fresh;
  fresh->SetInputData(grid);
  fresh->UseScalarWeightsOn();
  for (auto [s, e] : {std::pair<vtkIdType, vtkIdType>{0, 80}, {9, 71}, {40, 3}}) {
    fresh->SetStartVertex(s);
    fresh->SetEndVertex(e);
    fresh->Update();
    EXPECT_EQ(CachedPath(cached, s, e), Ids(fresh->GetIdList()));
  }
  // Back to plain lengths: the kept adjacency is built for them.
  cached->UseScalarWeightsOff();
  EXPECT_EQ(CachedPath(cached, 0, 80), FreshPath(grid, 0, 80));
  EXPECT_EQ(CachedPath(cached, 9, 71), FreshPath(grid, 9, 71));
  EXPECT_EQ(cached->GetAdjacencyBuilds(), 1);
}

TEST_F(CachedShortestPathTest, ChangedOrReplacedInputIsBuiltAgain) {
  std::mt19937 rng(7);
  auto grid = RandomGrid(rng, 6, 2, 0.0);
  vtkNew<CCachedShortestPath> cached;
  cached->SetInputData(grid);
  // Row 1 runs straight from (0, 1) to (6, 1).
  const vtkIdType start = 7, end = 13, middle = 10;
  EXPECT_EQ(CachedPath(cached, start, end), FreshPath(grid, start, end));

  // Lift the middle of the row far away: the new path must go round it.
  double p[3];
  grid->GetPoint(middle, p);
  p[2] = 100;
  grid->GetPoints()->SetPoint(middle, p);
  grid->GetPoints()->Modified();
  const std::vector<vtkIdType> around = CachedPath(cached, start, end);
  EXPECT_EQ(around, FreshPath(grid, start, end));
  EXPECT_EQ(std::count(around.begin(), around.end(), middle), 0);
  EXPECT_EQ(cached->GetAdjacencyBuilds(), 2);

  // Another input object: built for it.
  auto other = RandomGrid(rng, 4, 4, 0.2);
  cached->SetInputData(other);
  EXPECT_EQ(CachedPath(cached, 0, 24), FreshPath(other, 0, 24));
  EXPECT_EQ(cached->GetAdjacencyBuilds(), 3);
}

TEST_F(CachedShortestPathTest, BadIdsAndUnreachableEndsGiveEmptyPathsAndLaterSearchesStayRight) {
  std::mt19937 rng(99);
  auto grid = RandomGrid(rng, 5, 5, 0.2, 2);  // two pieces that share no edge
  const vtkIdType perPiece = 36, n = 2 * perPiece;
  vtkNew<CCachedShortestPath> cached;
  cached->SetInputData(grid);
  cached->StopWhenEndReachedOn();
  const std::pair<vtkIdType, vtkIdType> empty[] = {{-1, 3}, {3, n}, {n + 100, 0}, {0, perPiece + 3}};
  for (int round = 0; round < 2; ++round) {
    for (const auto& [s, e] : empty) {
      EXPECT_TRUE(CachedPath(cached, s, e).empty()) << s << " -> " << e;
      // A good search after a bad one is still the fresh filter's.
      EXPECT_EQ(CachedPath(cached, 1, 30), FreshPath(grid, 1, 30));
      EXPECT_EQ(CachedPath(cached, perPiece + 2, n - 1), FreshPath(grid, perPiece + 2, n - 1));
    }
  }
  // Start equal to end: the single vertex.
  EXPECT_EQ(CachedPath(cached, 4, 4), std::vector<vtkIdType>{4});
}

}  // namespace
