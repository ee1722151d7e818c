/*
 * Checks column-major double matrices, turns them into vertex and triangle records, hands those to
 * VTK as poly data and reads a poly data back into records. Vertices come first, because their
 * count is the limit for the triangle indices. CreateMesh then takes both arrays over, and the VTK
 * builders work from the records without testing an index again. Refusals leave as exceptions that
 * carry the text for the user.
 */
#include "MeshArrays.h"

#include "CParametersMap.h"
#include "MexError.h"

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkIdTypeArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <climits>
#include <cmath>
#include <string>
#include <utility>

namespace kelvane::mexvtk {

namespace {

// The low 8 bits of the value truncated to an integer (300 -> 44, -1 -> 255),
// taken in floating point so that no value is out of range for a conversion.
unsigned char LowByte(double value) {
  // fmod keeps the sign of its first operand, so a negative value may need 256 added: -300 gives
  // -44, then 212. The value must be finite, since converting NaN to an integer type is undefined.
  double r = std::fmod(std::trunc(value), 256.0);
  if (r < 0) r += 256.0;
  return static_cast<unsigned char>(r);
}

}  // namespace

std::vector<Vertex> CreateVerticesFromArrays(const MatrixView& vertices, const MatrixView* colors,
                                             const MatrixView* normals) {
  if (vertices.rows != 3) throw mex::Error("The field vertices must have 3 rows");
  const std::size_t n = vertices.columns;
  if (n > static_cast<std::size_t>(INT_MAX)) throw mex::Error("The field vertices has too many columns");
  // Colours and normals are indexed by vertex number in the loop below with no further range test,
  // so their column counts must equal n.
  if (colors && (colors->rows != 4 || colors->columns != n))
    throw mex::Error("The number of columns of the fields vertices and colors must be the same");
  if (normals && (normals->rows != 3 || normals->columns != n))
    throw mex::Error("The dimensions of the fields vertices and normals must be the same");
  // Runs over all 4 x n values before any record is made, which gives LowByte the finite input it
  // needs.
  if (colors)
    for (std::size_t k = 0; k < 4 * n; ++k)
      if (!std::isfinite(colors->data[k])) throw mex::Error("The field colors must hold finite values");

  std::vector<Vertex> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    Vertex& v = out[i];
    // Positions and normals are copied as given, NaN and infinity included; only colours are
    // tested for being finite.
    for (int a = 0; a < 3; ++a) v.position[a] = vertices.data[3 * i + a];
    if (normals)
      for (int a = 0; a < 3; ++a) v.normal[a] = normals->data[3 * i + a];
    if (colors) {
      const double* c = colors->data + 4 * i;
      v.color = CColor{LowByte(c[0]), LowByte(c[1]), LowByte(c[2]), LowByte(c[3])};
    } else {
      v.color = cDefaultColor;
    }
  }
  return out;
}

std::vector<Triangle> CreateTrianglesFromArray(const MatrixView& triangles, std::size_t nVertices,
                                               const char* indexRefusal) {
  if (triangles.rows != 3) throw mex::Error("The field triangles must have 3 rows");
  const std::size_t m = triangles.columns;
  if (m > static_cast<std::size_t>(INT_MAX)) throw mex::Error("The field triangles has too many columns");
  std::vector<Triangle> out(m);
  const double limit = static_cast<double>(nVertices);
  for (std::size_t t = 0; t < m; ++t)
    for (int c = 0; c < 3; ++c) {
      // Truncated toward zero, as a C cast would: an index names a vertex when
      // it truncates to 0..n-1, that is when it lies in (-1, n). NaN fails too.
      const double index = triangles.data[3 * t + c];
      // With 5 vertices, 4.9 passes and becomes 4, -0.5 becomes 0, and 5 is refused. The test must
      // precede the cast, which is undefined for NaN or a value out of range.
      if (!(index > -1.0 && index < limit)) throw mex::Error::verbatim(indexRefusal);
      out[t].v[c] = static_cast<std::uint32_t>(index);
    }
  return out;
}

CMeshData CreateMesh(std::vector<Vertex> vertices, std::vector<Triangle> triangles) {
  CMeshData mesh;
  std::string error;
  if (!mesh.Assign(std::move(vertices), std::move(triangles), &error)) throw mex::Error::verbatim(error);
  return mesh;
}

vtkSmartPointer<vtkPolyData> BuildVtkPolyDataTriangles(const CMeshData& mesh) {
  vtkSmartPointer<vtkPolyData> data = vtk::TakeSmartPointer(mesh.BuildVtkPolyDataTriangles());
  if (!data) throw mex::Error::verbatim(mex::kOutOfMemoryText);
  return data;
}

// The caller must pass 3 rows and indices below the column count; neither is tested here.
vtkSmartPointer<vtkPolyData> BuildVtkPolyDataPoints(const MatrixView& positions,
                                                    const std::vector<Triangle>& triangles) {
  const vtkIdType n = static_cast<vtkIdType>(positions.columns);
  const vtkIdType m = static_cast<vtkIdType>(triangles.size());
  vtkNew<vtkPoints> points;
  points->SetNumberOfPoints(n);
  for (vtkIdType i = 0; i < n; ++i) points->SetPoint(i, positions.data + 3 * i);
  vtkNew<vtkIdTypeArray> offsets;
  vtkNew<vtkIdTypeArray> connectivity;
  // Cell t owns the connectivity entries from offsets[t] up to offsets[t + 1], hence one offset
  // more than there are triangles: two triangles give 0, 3, 6.
  offsets->SetNumberOfValues(m + 1);
  connectivity->SetNumberOfValues(3 * m);
  // A count other than the one asked for is taken as a failed allocation. SetValue does no range
  // check, so the index arrays are tested before the loop fills them.
  if (points->GetNumberOfPoints() != n || offsets->GetNumberOfValues() != m + 1 ||
      connectivity->GetNumberOfValues() != 3 * m)
    throw mex::Error::verbatim(mex::kOutOfMemoryText);
  for (vtkIdType t = 0; t < m; ++t) {
    offsets->SetValue(t, 3 * t);
    for (int c = 0; c < 3; ++c) connectivity->SetValue(3 * t + c, triangles[static_cast<std::size_t>(t)].v[c]);
  }
  offsets->SetValue(m, 3 * m);
  vtkNew<vtkCellArray> cells;
  cells->SetData(offsets, connectivity);
  auto data = vtkSmartPointer<vtkPolyData>::New();
  data->SetPoints(points);
  data->SetPolys(cells);
  return data;
}

CMeshData VtkToArrays(vtkPolyData* data) {
  CMeshData mesh;
  VtkToArrays(data, mesh);
  return mesh;
}

void VtkToArrays(vtkPolyData* data, CMeshData& mesh) {
  // The null test stands first because the others call through the pointer.
  if (!data || data->GetNumberOfPoints() < 3 || !data->GetPolys() || data->GetNumberOfPolys() < 1)
    throw mex::Error("No triangle");
  const vtkIdType n = data->GetNumberOfPoints();
  vtkDataArray* normals = data->GetPointData() ? data->GetPointData()->GetNormals() : nullptr;
  // A normal filter that failed earlier without being noticed ends here, as in MeshFromLabels,
  // which ignores the result of BuildNormals.
  if (!normals || normals->GetNumberOfComponents() != 3 || normals->GetNumberOfTuples() < n)
    throw mex::Error("No normals");
  CParametersMap reasons;  // the server's conversion explains its failures here
  if (!mesh.CreateFromVtkPolyData(data, reasons)) throw mex::Error("Error when returning the output");
}

}  // namespace kelvane::mexvtk
