// The mesh records of the VTK extensions and their conversions: MATLAB-side
// arrays (column-major doubles, one vertex or triangle a column) to vertex and
// triangle arrays, those to VTK poly data and back. The records and the VTK
// conversions are the server's (MeshVertex, MeshTriangle, CMeshData); this
// adds the extensions' checks, texts and colour rules. Failures throw
// mex::Error with the text the module raises.
#pragma once

#include "CColor.h"
#include "CMeshData.h"
#include "MeshTriangle.h"
#include "MeshVertex.h"

#include <vtkSmartPointer.h>

#include <cstddef>
#include <vector>

class vtkPolyData;

namespace kelvane::mexvtk {

using Vertex = MeshVertex;
using Triangle = MeshTriangle;

// Colour of vertices given without colours: 192, 192, 192, 255.
inline constexpr CColor cDefaultColor = CMeshData::cDefaultColor;

// A column-major matrix of doubles lent by the caller (rows x columns values).
struct MatrixView {
  const double* data = nullptr;
  std::size_t rows = 0;
  std::size_t columns = 0;
};

// One vertex a column of `vertices` (3 rows). `colors` (4 x n: R, G, B, A,
// each truncated and kept to its low 8 bits) and `normals` (3 x n) may be
// null: then every vertex gets cDefaultColor and a zero normal.
std::vector<Vertex> CreateVerticesFromArrays(const MatrixView& vertices, const MatrixView* colors,
                                             const MatrixView* normals);

// One triangle a column of `triangles` (3 rows of 0-based vertex indices,
// each truncated). An index that is not finite or not below nVertices throws
// `indexRefusal`: VTK would read past its points.
std::vector<Triangle> CreateTrianglesFromArray(const MatrixView& triangles, std::size_t nVertices,
                                               const char* indexRefusal);

// The mesh of these vertices and triangles (indices already checked).
CMeshData CreateMesh(std::vector<Vertex> vertices, std::vector<Triangle> triangles);

// Points (double), point normals, RGB point scalars (alpha is not carried)
// and one 3-point cell a triangle, in order.
vtkSmartPointer<vtkPolyData> BuildVtkPolyDataTriangles(const CMeshData& mesh);

// Points (one a column of the 3 x n `positions`) and one 3-point cell a
// triangle, nothing else: the mesh of a window.
vtkSmartPointer<vtkPolyData> BuildVtkPolyDataPoints(const MatrixView& positions,
                                                    const std::vector<Triangle>& triangles);

// Vertices (position, normal, RGB of 3-component point scalars or
// cDefaultColor; alpha 255) and the 3-point polygons of `data`. Throws "No
// triangle" below 3 points or without polygons, "No normals" without point
// normals, "Error when returning the output" when memory runs out.
CMeshData VtkToArrays(vtkPolyData* data);
// The same into `mesh`, whose records' memory is used again when it suits.
void VtkToArrays(vtkPolyData* data, CMeshData& mesh);

// value kept within [low, high].
template <class T>
void Clamp(T& value, T low, T high) {
  if (value < low) value = low;
  if (value > high) value = high;
}

}  // namespace kelvane::mexvtk
