// The shortest-path filter for repeated searches on one unchanging mesh: the
// adjacency and point coordinates are built at the first run on an input and
// reused while the same input object, unmodified, is searched again. The
// search itself is the base filter's, so the paths (ties included) are the
// ones it gives.
//
// A region of interest joins every click to the previous one on the same
// triangle copy; rebuilding the adjacency of a large mesh for each click
// costs more than the search.
#pragma once

// The base header's inline getters need these complete types.
#include <vtkDoubleArray.h>
#include <vtkIdList.h>

#include "vtkPolyDataSingleSourceShortestPath.h"

#include <vtkType.h>
#include <vtkWeakPointer.h>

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

  // The input the adjacency was built from; a weak pointer, so that a new
  // object at a freed one's address is never taken for it.
  vtkWeakPointer<vtkPolyData> m_pAdjacencyInput;
  vtkMTimeType m_AdjacencyTime = 0;
  int m_iAdjacencyBuilds = 0;
};
