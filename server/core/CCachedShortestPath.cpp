#include "CCachedShortestPath.h"

#include <vtkDoubleArray.h>
#include <vtkIdList.h>
#include <vtkObjectFactory.h>
#include <vtkPolyData.h>

#include <algorithm>

vtkStandardNewMacro(CCachedShortestPath);

int CCachedShortestPath::RequestData(vtkInformation* request, vtkInformationVector** inputVector,
                                     vtkInformationVector* outputVector) {
  vtkPolyData* input = vtkPolyData::GetData(inputVector[0]);
  vtkPolyData* output = vtkPolyData::GetData(outputVector);
  const bool cached = input && output && m_pAdjacencyInput == input && input->GetMTime() == m_AdjacencyTime &&
                      this->VertexCount == input->GetNumberOfPoints();
  const auto inside = [input](vtkIdType v) { return v >= 0 && v < input->GetNumberOfPoints(); };
  if (!cached || !inside(this->StartVertex) || !inside(this->EndVertex)) {
    // The base filter builds everything afresh (or, for a bad id, drops its
    // adjacency and answers an empty path).
    m_pAdjacencyInput = nullptr;
    const int result = this->Superclass::RequestData(request, inputVector, outputVector);
    if (result && input && inside(this->StartVertex) && inside(this->EndVertex)) {
      m_pAdjacencyInput = input;
      m_AdjacencyTime = input->GetMTime();
      ++m_iAdjacencyBuilds;
    }
    return result;
  }

  output->Initialize();
  // What the base filter's per-run reset does beyond the search's own
  // initialisation: an early stop leaves entries in the heap.
  this->IdList->Reset();
  this->HeapCount = 0;
  std::fill(this->HeapIndex.begin(), this->HeapIndex.end(), -1);
  this->ShortestPath(input, this->StartVertex, this->EndVertex);
  std::copy(this->Distances.begin(), this->Distances.end(), this->d->GetPointer(0));
  this->TraceShortestPath(input, output, this->StartVertex, this->EndVertex);
  return 1;
}
