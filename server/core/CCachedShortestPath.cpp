#include "CCachedShortestPath.h"

#include <vtkMath.h>
#include <vtkObjectFactory.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <climits>
#include <cmath>

vtkStandardNewMacro(CCachedShortestPath);

int CCachedShortestPath::RequestData(vtkInformation* request, vtkInformationVector** inputVector,
                                     vtkInformationVector* outputVector) {
  vtkPolyData* input = vtkPolyData::GetData(inputVector[0]);
  vtkPolyData* output = vtkPolyData::GetData(outputVector);
  const vtkIdType pointCount = input ? input->GetNumberOfPoints() : 0;
  const auto inside = [pointCount](vtkIdType v) { return v >= 0 && v < pointCount; };
  if (!input || !output || !inside(this->StartVertex) || !inside(this->EndVertex) || this->UseScalarWeights ||
      pointCount >= INT_MAX) {
    // The base filter answers (for a bad id: an empty path, its adjacency dropped).
    m_pAdjacencyInput = nullptr;
    return this->Superclass::RequestData(request, inputVector, outputVector);
  }

  output->Initialize();
  if (m_pAdjacencyInput != input || input->GetMTime() != m_AdjacencyTime || this->VertexCount != pointCount ||
      static_cast<vtkIdType>(m_Nodes.size()) != pointCount) {
    this->init(input);  // the base's adjacency, coordinates and result arrays
    BuildEdges();
    m_pAdjacencyInput = input;
    m_AdjacencyTime = input->GetMTime();
    ++m_iAdjacencyBuilds;
  }
  this->IdList->Reset();
  Search(static_cast<std::int32_t>(this->StartVertex), static_cast<std::int32_t>(this->EndVertex));

  // Publish as the base does: distances (also of the unsettled front) and
  // predecessors, then the path from them.
  double* d = this->d->GetPointer(0);
  for (std::size_t v = 0; v < m_Nodes.size(); ++v) {
    d[v] = m_Nodes[v].distance;
    this->Distances[v] = m_Nodes[v].distance;
    this->Predecessors[v] = m_Nodes[v].predecessor;
  }
  this->TraceShortestPath(input, output, this->StartVertex, this->EndVertex);
  return 1;
}

void CCachedShortestPath::BuildEdges() {
  const auto n = static_cast<std::size_t>(this->VertexCount);
  m_EdgeStart.assign(n + 1, 0);
  for (std::size_t v = 0; v < n; ++v)
    m_EdgeStart[v + 1] = m_EdgeStart[v] + this->NeighbourCount[v];
  m_Edges.resize(static_cast<std::size_t>(m_EdgeStart[n]));
  for (std::size_t u = 0; u < n; ++u) {
    const vtkIdType* neighbours = this->NeighbourIds.data() + this->NeighbourStart[u];
    Edge* out = m_Edges.data() + m_EdgeStart[u];
    for (vtkIdType k = 0; k < this->NeighbourCount[u]; ++k) {
      const vtkIdType v = neighbours[k];
      // The base filter's edge cost, to the bit.
      out[k] = Edge{static_cast<std::int32_t>(v),
                    std::sqrt(vtkMath::Distance2BetweenPoints(&this->Coordinates[3 * u], &this->Coordinates[3 * v]))};
    }
  }
  // The base's copies and its search arrays are not needed again until the
  // input changes (a run of the base filter makes them afresh).
  this->DeleteAdjacency();
  this->Coordinates = {};
  this->FrontFlags = {};
  this->SettledFlags = {};
  this->HeapVertices = {};
  this->HeapIndex = {};
  m_Nodes.resize(n);
  m_Heap.resize(n + 1);
}

// The base filter's ShortestPath, step for step.
void CCachedShortestPath::Search(std::int32_t start, std::int32_t end) {
  std::fill(m_Nodes.begin(), m_Nodes.end(), Node{-1.0, -1, 0});
  m_iHeapCount = 0;
  m_Nodes[start].distance = 0.0;
  Insert(start);

  bool stop = false;
  for (;;) {
    const std::int32_t u = ExtractMin();
    if (u < 0 || stop) break;
    if (u == end && this->StopWhenEndReached) stop = true;
    // The next vertex out is most often the heap's top now: start loading
    // its edges while this one's are relaxed.
#if defined(__GNUC__)
    if (m_iHeapCount > 0) __builtin_prefetch(m_Edges.data() + m_EdgeStart[m_Heap[1].vertex]);
#endif
    const double du = m_Nodes[u].distance;
    const Edge* first = m_Edges.data() + m_EdgeStart[u];
    const Edge* last = m_Edges.data() + m_EdgeStart[u + 1];
    for (const Edge* e = first; e != last; ++e) {
      Node& node = m_Nodes[e->to];
      if (node.heapPosition < 0) continue;  // settled
      const double through = du + e->length;
      if (node.heapPosition > 0) {
        // Strictly shorter only: at equal distance the earlier predecessor stays.
        if (node.distance > through) {
          node.distance = through;
          node.predecessor = u;
          m_Heap[node.heapPosition].key = through;
          SiftUp(e->to, node.heapPosition);
        }
      } else {
        node.distance = through;
        node.predecessor = u;
        Insert(e->to);
      }
    }
  }
}

void CCachedShortestPath::SiftUp(std::int32_t v, std::int32_t i) {
  const double dv = m_Nodes[v].distance;
  while (i > 1 && m_Heap[i / 2].key > dv) {
    m_Heap[i] = m_Heap[i / 2];
    m_Nodes[m_Heap[i].vertex].heapPosition = i;
    i /= 2;
  }
  m_Heap[i] = HeapEntry{dv, v};
  m_Nodes[v].heapPosition = i;
}

void CCachedShortestPath::Insert(std::int32_t v) {
  ++m_iHeapCount;
  SiftUp(v, m_iHeapCount);
}

std::int32_t CCachedShortestPath::ExtractMin() {
  if (m_iHeapCount < 1) return -1;
  const std::int32_t m = m_Heap[1].vertex;
  m_Nodes[m].heapPosition = -1;
  const HeapEntry last = m_Heap[m_iHeapCount];
  --m_iHeapCount;
  if (m_iHeapCount > 0) {
    m_Heap[1] = last;
    m_Nodes[last.vertex].heapPosition = 1;
    SiftDown(1);
  }
  return m;
}

void CCachedShortestPath::SiftDown(std::int32_t i) {
  for (;;) {
    const std::int32_t l = 2 * i;
    const std::int32_t r = l + 1;
    std::int32_t smallest = i;
    if (l <= m_iHeapCount && m_Heap[i].key > m_Heap[l].key) smallest = l;
    if (r <= m_iHeapCount && m_Heap[smallest].key > m_Heap[r].key) smallest = r;
    if (smallest == i) return;
    std::swap(m_Heap[i], m_Heap[smallest]);
    m_Nodes[m_Heap[i].vertex].heapPosition = i;
    m_Nodes[m_Heap[smallest].vertex].heapPosition = smallest;
    i = smallest;
  }
}
