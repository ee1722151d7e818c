#include "vtkPolyDataSingleSourceShortestPath.h"

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkIdList.h>
#include <vtkInformation.h>
#include <vtkInformationVector.h>
#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>

vtkStandardNewMacro(vtkPolyDataSingleSourceShortestPath);

vtkPolyDataSingleSourceShortestPath::vtkPolyDataSingleSourceShortestPath()
    : d(vtkSmartPointer<vtkDoubleArray>::New()), IdList(vtkSmartPointer<vtkIdList>::New()) {
  this->d->SetNumberOfComponents(1);
}

vtkPolyDataSingleSourceShortestPath::~vtkPolyDataSingleSourceShortestPath() = default;

void vtkPolyDataSingleSourceShortestPath::PrintSelf(ostream& os, vtkIndent indent) {
  this->Superclass::PrintSelf(os, indent);
  os << indent << "StartVertex: " << this->StartVertex << "\n";
  os << indent << "EndVertex: " << this->EndVertex << "\n";
  os << indent << "StopWhenEndReached: " << this->StopWhenEndReached << "\n";
  os << indent << "UseScalarWeights: " << this->UseScalarWeights << "\n";
}

int vtkPolyDataSingleSourceShortestPath::RequestData(vtkInformation*,
                                                     vtkInformationVector** inputVector,
                                                     vtkInformationVector* outputVector) {
  vtkPolyData* input = vtkPolyData::GetData(inputVector[0]);
  vtkPolyData* output = vtkPolyData::GetData(outputVector);
  if (!input || !output) {
    vtkErrorMacro(<< "Missing input or output polydata");
    return 0;
  }
  vtkDebugMacro(<< "vtkPolyDataSingleSourceShortestPath finding shortest path");
  output->Initialize();

  const vtkIdType pointCount = input->GetNumberOfPoints();
  const auto inside = [pointCount](vtkIdType v) { return v >= 0 && v < pointCount; };
  if (!inside(this->StartVertex) || !inside(this->EndVertex)) {
    // A caller's wrong id must not become a read outside the per-vertex arrays;
    // an empty path tells the caller there is nothing to join.
    vtkErrorMacro(<< "Start vertex " << this->StartVertex << " or end vertex " << this->EndVertex
                  << " is not a point of the input (" << pointCount << " points)");
    this->DeleteAdjacency();
    this->ClearResults(pointCount);
    return 1;
  }

  this->init(input);
  this->ShortestPath(input, this->StartVertex, this->EndVertex);
  std::copy(this->Distances.begin(), this->Distances.end(), this->d->GetPointer(0));
  this->TraceShortestPath(input, output, this->StartVertex, this->EndVertex);
  return 1;
}

void vtkPolyDataSingleSourceShortestPath::ClearResults(vtkIdType pointCount) {
  this->IdList->Reset();
  this->VertexCount = pointCount;
  this->Distances.assign(pointCount, -1.0);
  this->d->SetNumberOfTuples(pointCount);
  this->d->FillValue(-1.0);
  this->Predecessors.assign(pointCount, -1);
  this->FrontFlags.assign(pointCount, 0);
  this->SettledFlags.assign(pointCount, 0);
  this->HeapIndex.assign(pointCount, -1);
  this->HeapVertices.assign(pointCount + 1, -1);
  this->HeapCount = 0;
}

void vtkPolyDataSingleSourceShortestPath::init(vtkPolyData* input) {
  this->BuildAdjacency(input);
  const vtkIdType pointCount = input->GetNumberOfPoints();
  this->ClearResults(pointCount);
  this->Coordinates.resize(3 * pointCount);
  for (vtkIdType v = 0; v < pointCount; ++v) input->GetPoint(v, &this->Coordinates[3 * v]);
}

void vtkPolyDataSingleSourceShortestPath::DeleteAdjacency() {
  this->NeighbourStart = {};
  this->NeighbourCount = {};
  this->NeighbourIds = {};
}

// Calls visit(a, b) for every edge of the input's cells in the order they are
// joined; returns the number of cells skipped as malformed.
//
// Cell ids run over vertices, lines, polygons and strips in that order, and a
// cell's type follows from its array and size: of the lines only two-point
// ones (VTK_LINE), of the polygons triangles (three points) and polygons of
// five or more points (VTK_POLYGON) give edges; poly-lines, quads, vertices and
// strips give none. Within a cell the closing edge p0-p(n-1) comes first, then
// p0-p1, p1-p2, ...
template <typename Visit>
vtkIdType vtkPolyDataSingleSourceShortestPath::ForEachEdge(vtkPolyData* input, Visit&& visit) {
  const vtkIdType pointCount = input->GetNumberOfPoints();
  vtkIdType skipped = 0;
  const auto walk = [&](vtkCellArray* cells, bool lines) {
    if (!cells) return;
    auto it = vtk::TakeSmartPointer(cells->NewIterator());
    for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell()) {
      vtkIdType n = 0;
      const vtkIdType* p = nullptr;
      it->GetCurrentCell(n, p);
      const bool accepted = lines ? n == 2 : (n == 3 || n >= 5);
      if (!accepted) continue;
      // A cell naming a point the input does not have must not index the
      // adjacency.
      if (!std::all_of(p, p + n, [pointCount](vtkIdType v) { return v >= 0 && v < pointCount; })) {
        ++skipped;
        continue;
      }
      visit(p[0], p[n - 1]);
      for (vtkIdType i = 1; i < n; ++i) visit(p[i - 1], p[i]);
    }
  };
  walk(input->GetLines(), true);
  walk(input->GetPolys(), false);
  return skipped;
}

void vtkPolyDataSingleSourceShortestPath::BuildAdjacency(vtkPolyData* input) {
  this->DeleteAdjacency();
  const vtkIdType pointCount = input->GetNumberOfPoints();

  // First pass: room for every edge end, repeats included; second pass: the
  // unique neighbours in order of first insertion.
  std::vector<vtkIdType> room(pointCount + 1, 0);
  const vtkIdType skipped = this->ForEachEdge(input, [&room](vtkIdType a, vtkIdType b) {
    ++room[a + 1];
    ++room[b + 1];
  });
  for (vtkIdType v = 0; v < pointCount; ++v) room[v + 1] += room[v];
  this->NeighbourStart.assign(room.begin(), room.end() - 1);
  this->NeighbourCount.assign(pointCount, 0);
  this->NeighbourIds.resize(room.empty() ? 0 : room.back());
  this->ForEachEdge(input, [this](vtkIdType a, vtkIdType b) { this->Join(a, b); });

  if (skipped > 0)
    vtkWarningMacro(<< "Skipped " << skipped << " cells that name points outside the input");
}

void vtkPolyDataSingleSourceShortestPath::Join(vtkIdType a, vtkIdType b) {
  // A vertex is never its own neighbour (a repeated point in a cell); such an
  // edge could not change any distance.
  if (a == b) return;
  const auto insertUnique = [this](vtkIdType into, vtkIdType id) {
    vtkIdType* first = this->NeighbourIds.data() + this->NeighbourStart[into];
    vtkIdType* last = first + this->NeighbourCount[into];
    if (std::find(first, last, id) == last) {
      *last = id;
      ++this->NeighbourCount[into];
    }
  };
  insertUnique(a, b);
  insertUnique(b, a);
}

void vtkPolyDataSingleSourceShortestPath::InitSingleSource(vtkIdType startv) {
  std::fill(this->Predecessors.begin(), this->Predecessors.end(), -1);
  std::fill(this->SettledFlags.begin(), this->SettledFlags.end(), 0);
  std::fill(this->FrontFlags.begin(), this->FrontFlags.end(), 0);
  std::fill(this->Distances.begin(), this->Distances.end(), -1.0);
  this->Distances[startv] = 0.0;
}

double vtkPolyDataSingleSourceShortestPath::EdgeCost(vtkPolyData* input, vtkIdType u,
                                                     vtkIdType v) {
  double w = std::sqrt(vtkMath::Distance2BetweenPoints(&this->Coordinates[3 * u],
                                                      &this->Coordinates[3 * v]));
  if (this->UseScalarWeights) {
    // Any numeric scalar type is read as a double.
    vtkDataArray* scalars = input->GetPointData()->GetScalars();
    if (scalars && scalars->GetNumberOfComponents() > 0 && v < scalars->GetNumberOfTuples()) {
      const double s = scalars->GetComponent(v, 0);
      if (s != 0.0 && std::isfinite(s)) w /= s * s;
    }
  }
  return w;
}

void vtkPolyDataSingleSourceShortestPath::ShortestPath(vtkPolyData* input, vtkIdType startv,
                                                       vtkIdType endv) {
  this->InitSingleSource(startv);
  this->HeapInsert(startv);
  this->FrontFlags[startv] = 1;

  bool stop = false;
  for (;;) {
    const vtkIdType u = this->HeapExtractMin();
    if (u < 0 || stop) break;
    this->SettledFlags[u] = 1;
    this->FrontFlags[u] = 0;
    // The end vertex's own neighbours are still entered; the search ends at
    // the next extraction.
    if (u == endv && this->StopWhenEndReached) stop = true;

    const vtkIdType* first = this->NeighbourIds.data() + this->NeighbourStart[u];
    for (const vtkIdType* n = first; n != first + this->NeighbourCount[u]; ++n) {
      const vtkIdType v = *n;
      if (this->SettledFlags[v]) continue;
      const double w = this->EdgeCost(input, u, v);
      if (this->FrontFlags[v]) {
        this->Relax(u, v, w);
      } else {
        this->FrontFlags[v] = 1;
        this->Distances[v] = this->Distances[u] + w;
        this->Predecessors[v] = u;
        this->HeapInsert(v);
      }
    }
  }
}

void vtkPolyDataSingleSourceShortestPath::Relax(vtkIdType u, vtkIdType v, double w) {
  // Strictly shorter only: at equal distance the earlier predecessor stays.
  if (this->Distances[v] > this->Distances[u] + w) {
    this->Distances[v] = this->Distances[u] + w;
    this->Predecessors[v] = u;
    this->HeapDecreaseKey(v);
  }
}

void vtkPolyDataSingleSourceShortestPath::MoveUp(vtkIdType v, vtkIdType i) {
  const double dv = this->Distances[v];
  while (i > 1 && this->Distances[this->HeapVertices[i / 2]] > dv) {
    const vtkIdType parent = this->HeapVertices[i / 2];
    this->HeapVertices[i] = parent;
    this->HeapIndex[parent] = i;
    i /= 2;
  }
  this->HeapVertices[i] = v;
  this->HeapIndex[v] = i;
}

void vtkPolyDataSingleSourceShortestPath::HeapInsert(vtkIdType v) {
  if (this->HeapCount >= static_cast<vtkIdType>(this->HeapVertices.size()) - 1) return;
  ++this->HeapCount;
  this->MoveUp(v, this->HeapCount);
}

vtkIdType vtkPolyDataSingleSourceShortestPath::HeapExtractMin() {
  if (this->HeapCount < 1) return -1;
  const vtkIdType m = this->HeapVertices[1];
  this->HeapIndex[m] = -1;
  const vtkIdType last = this->HeapVertices[this->HeapCount];
  --this->HeapCount;
  if (this->HeapCount > 0) {
    this->HeapVertices[1] = last;
    this->HeapIndex[last] = 1;
    this->Heapify(1);
  }
  return m;
}

void vtkPolyDataSingleSourceShortestPath::Heapify(vtkIdType i) {
  for (;;) {
    const vtkIdType l = 2 * i;
    const vtkIdType r = 2 * i + 1;
    vtkIdType smallest = i;
    if (l <= this->HeapCount &&
        this->Distances[this->HeapVertices[i]] > this->Distances[this->HeapVertices[l]])
      smallest = l;
    if (r <= this->HeapCount &&
        this->Distances[this->HeapVertices[smallest]] > this->Distances[this->HeapVertices[r]])
      smallest = r;
    if (smallest == i) return;
    std::swap(this->HeapVertices[i], this->HeapVertices[smallest]);
    this->HeapIndex[this->HeapVertices[i]] = i;
    this->HeapIndex[this->HeapVertices[smallest]] = smallest;
    i = smallest;
  }
}

void vtkPolyDataSingleSourceShortestPath::HeapDecreaseKey(vtkIdType v) {
  const vtkIdType i = this->HeapIndex[v];
  if (i < 1 || i > this->HeapCount) return;
  this->MoveUp(v, i);
}

void vtkPolyDataSingleSourceShortestPath::TraceShortestPath(vtkPolyData* input,
                                                            vtkPolyData* output,
                                                            vtkIdType startv, vtkIdType endv) {
  this->IdList->Reset();
  // An end vertex the search did not reach has no predecessor: there is no
  // path, and a partial walk must not pass for one.
  if (endv != startv && this->Predecessors[endv] < 0) {
    vtkDebugMacro(<< "End vertex " << endv << " cannot be reached from " << startv);
    return;
  }
  for (vtkIdType v = endv; v != startv; v = this->Predecessors[v]) {
    // Predecessors form a tree rooted at the start, so this walk ends; the
    // bound keeps a broken chain from looping.
    if (v < 0 || this->IdList->GetNumberOfIds() >= this->VertexCount) {
      vtkErrorMacro(<< "Broken predecessor chain from vertex " << endv);
      this->IdList->Reset();
      return;
    }
    this->IdList->InsertNextId(v);
  }
  this->IdList->InsertNextId(startv);

  const vtkIdType n = this->IdList->GetNumberOfIds();
  vtkNew<vtkPoints> points;
  points->SetDataType(input->GetPoints()->GetDataType());
  points->SetNumberOfPoints(n);
  vtkNew<vtkCellArray> lines;
  lines->InsertNextCell(static_cast<int>(n));
  for (vtkIdType i = 0; i < n; ++i) {
    points->SetPoint(i, input->GetPoint(this->IdList->GetId(i)));
    lines->InsertCellPoint(i);
  }
  output->SetPoints(points);
  output->SetLines(lines);
}
