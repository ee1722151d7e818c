// The shortest-path filter for repeated searches on one unchanging mesh: the
// adjacency, with every edge's length, is built at the first run on an input
// and reused while the same input object, unmodified, is searched again.
//
// The search is the base filter's, step for step: the same neighbour order,
// the same binary heap with the same comparisons, the same relaxation rule.
// So the paths, ties included, are the ones the base filter gives; only the
// layout differs (edge lengths computed once, heap entries carrying their
// keys, one record per vertex), which matters on meshes of a few hundred
// thousand vertices where a far search touches every vertex.
//
// A region of interest joins every click to the previous one on the same
// triangle copy. With point-scalar weights, or more points than an int can
// count, the base filter runs unchanged.
#pragma once

// The base header's inline getters need these complete types.
#include <vtkDoubleArray.h>
#include <vtkIdList.h>

#include "vtkPolyDataSingleSourceShortestPath.h"

#include <vtkType.h>
#include <vtkWeakPointer.h>

#include <cstdint>
#include <vector>

class CCachedShortestPath : public vtkPolyDataSingleSourceShortestPath {
 public:
  static CCachedShortestPath* New();
  vtkTypeMacro(CCachedShortestPath, vtkPolyDataSingleSourceShortestPath);

  // Number of times the adjacency was built (for tests and benchmarks).
  int GetAdjacencyBuilds() const { return m_iAdjacencyBuilds; }

 protected:
  CCachedShortestPath() = default;
  ~CCachedShortestPath() override = default;

  int RequestData(vtkInformation* request, vtkInformationVector** inputVector,
                  vtkInformationVector* outputVector) override;

 private:
  CCachedShortestPath(const CCachedShortestPath&) = delete;
  void operator=(const CCachedShortestPath&) = delete;

  struct Edge {
    std::int32_t to;
    double length;
  };
  // Per vertex: distance from the start (-1 unseen), predecessor (-1 none),
  // and the heap position (0 unseen, > 0 in the heap, -1 taken out).
  struct Node {
    double distance;
    std::int32_t predecessor;
    std::int32_t heapPosition;
  };
  struct HeapEntry {
    double key;  // the vertex's distance when it was placed
    std::int32_t vertex;
  };

  void BuildEdges();
  void Search(std::int32_t start, std::int32_t end);
  void Insert(std::int32_t v);
  std::int32_t ExtractMin();
  void SiftUp(std::int32_t v, std::int32_t i);
  void SiftDown(std::int32_t i);

  // The input the adjacency was built from; a weak pointer, so that a new
  // object at a freed one's address is never taken for it.
  vtkWeakPointer<vtkPolyData> m_pAdjacencyInput;
  vtkMTimeType m_AdjacencyTime = 0;
  int m_iAdjacencyBuilds = 0;

  std::vector<vtkIdType> m_EdgeStart;  // vertex v's edges: [m_EdgeStart[v], m_EdgeStart[v + 1])
  std::vector<Edge> m_Edges;
  std::vector<Node> m_Nodes;
  std::vector<HeapEntry> m_Heap;  // 1-based; entry 0 unused
  std::int32_t m_iHeapCount = 0;
};
