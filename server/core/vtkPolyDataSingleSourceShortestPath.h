// Shortest path along the edges of a polygonal mesh from a start vertex to an
// end vertex: Dijkstra's algorithm with a binary min-heap over the edges of the
// input's lines, triangles and polygons. The regions of interest use it to join
// consecutive clicks on a mesh.
//
// Results: GetIdList() holds the path's vertex ids from the end vertex back to
// the start vertex, and the output polydata holds the path's points in the same
// order joined by one polyline. When there is no path (an id outside the input,
// or an end vertex the start cannot reach) both are empty.
//
// The choice among paths of equal length is part of the behaviour callers see:
// a vertex's neighbours are kept in the order their edges were first met (cell
// order, then edge order within the cell), and a vertex reached again at exactly
// the same distance keeps its first predecessor; the heap never moves an entry
// past an equal one.
#pragma once

#include <vtkDoubleArray.h>  // the getter macros below need the full types
#include <vtkIdList.h>
#include <vtkPolyDataAlgorithm.h>
#include <vtkSmartPointer.h>

#include <vector>

class vtkDoubleArray;
class vtkIdList;
class vtkPolyData;

class vtkPolyDataSingleSourceShortestPath : public vtkPolyDataAlgorithm {
 public:
  static vtkPolyDataSingleSourceShortestPath* New();
  vtkTypeMacro(vtkPolyDataSingleSourceShortestPath, vtkPolyDataAlgorithm);
  void PrintSelf(ostream& os, vtkIndent indent) override;

  // Vertex ids of the last path, end vertex first; empty when there was none.
  vtkGetSmartPointerMacro(IdList, vtkIdList);
  // Distance of every input point from the start vertex at the last run; -1
  // for points the search did not reach.
  vtkGetSmartPointerMacro(d, vtkDoubleArray);

  vtkGetMacro(StartVertex, vtkIdType);
  vtkSetMacro(StartVertex, vtkIdType);
  vtkGetMacro(EndVertex, vtkIdType);
  vtkSetMacro(EndVertex, vtkIdType);

  // Stop searching once the end vertex's distance is final (otherwise every
  // point reachable from the start gets its distance).
  vtkSetMacro(StopWhenEndReached, int);
  vtkGetMacro(StopWhenEndReached, int);
  vtkBooleanMacro(StopWhenEndReached, int);

  // Divide each edge's length by the square of the point scalar of the vertex
  // it leads to (scalars of 0, non-finite scalars or no scalars: plain length).
  vtkSetMacro(UseScalarWeights, int);
  vtkGetMacro(UseScalarWeights, int);
  vtkBooleanMacro(UseScalarWeights, int);

 protected:
  vtkPolyDataSingleSourceShortestPath();
  ~vtkPolyDataSingleSourceShortestPath() override;

  int RequestData(vtkInformation* request, vtkInformationVector** inputVector,
                  vtkInformationVector* outputVector) override;

  // Builds the adjacency and sizes every per-vertex array for the input.
  void init(vtkPolyData* input);
  void BuildAdjacency(vtkPolyData* input);
  void DeleteAdjacency();

  void ShortestPath(vtkPolyData* input, vtkIdType startv, vtkIdType endv);
  void InitSingleSource(vtkIdType startv);
  double EdgeCost(vtkPolyData* input, vtkIdType u, vtkIdType v);
  void Relax(vtkIdType u, vtkIdType v, double w);

  // Binary min-heap on the distances, 1-based, with HeapIndex kept in step.
  void HeapInsert(vtkIdType v);
  vtkIdType HeapExtractMin();
  void Heapify(vtkIdType i);
  void HeapDecreaseKey(vtkIdType v);

  void TraceShortestPath(vtkPolyData* input, vtkPolyData* output, vtkIdType startv,
                         vtkIdType endv);

  vtkIdType VertexCount = 0;
  vtkSmartPointer<vtkDoubleArray> d;  // published from Distances after a run
  std::vector<double> Distances;
  std::vector<vtkIdType> Predecessors;
  std::vector<unsigned char> FrontFlags;
  std::vector<unsigned char> SettledFlags;
  std::vector<vtkIdType> HeapVertices;  // VertexCount + 1 entries; 0 unused
  vtkIdType HeapCount = 0;
  std::vector<vtkIdType> HeapIndex;  // -1 once extracted
  vtkSmartPointer<vtkIdList> IdList;
  vtkIdType StartVertex = 0;
  vtkIdType EndVertex = 0;
  // Adjacency in one block: vertex v's neighbours, in order of first
  // insertion, are NeighbourIds[NeighbourStart[v] .. + NeighbourCount[v]).
  std::vector<vtkIdType> NeighbourStart;
  std::vector<vtkIdType> NeighbourCount;
  std::vector<vtkIdType> NeighbourIds;
  std::vector<double> Coordinates;  // the input's points, 3 per vertex
  int StopWhenEndReached = 0;
  int UseScalarWeights = 0;

 private:
  vtkPolyDataSingleSourceShortestPath(const vtkPolyDataSingleSourceShortestPath&) = delete;
  void operator=(const vtkPolyDataSingleSourceShortestPath&) = delete;

  void MoveUp(vtkIdType v, vtkIdType i);
  void Join(vtkIdType a, vtkIdType b);
  template <typename Visit>
  vtkIdType ForEachEdge(vtkPolyData* input, Visit&& visit);
  void ClearResults(vtkIdType pointCount);
};
