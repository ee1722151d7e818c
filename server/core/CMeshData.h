// The geometry of a mesh actor, free of any drawing: vertices with normals and
// colours, triangles, the colour commands, the "get" reply arrays, the mesh
// file and the conversions to and from VTK poly data.
//
// Invariant: every triangle index is below the vertex count, and both counts
// fit a 32-bit int. Nothing that breaks it is ever stored.
#pragma once

#include "CColor.h"
#include "CVector.h"
#include "MeshTriangle.h"
#include "MeshVertex.h"

#include <string>
#include <vector>

class CDoubleArray;
class CParametersMap;
class vtkPolyData;

class CMeshData {
 public:
  // Colour of vertices taken from VTK data without usable colours.
  static constexpr CColor cDefaultColor{192, 192, 192, 255};

  int GetVertexCount() const { return static_cast<int>(m_Vertices.size()); }
  int GetTriangleCount() const { return static_cast<int>(m_Triangles.size()); }
  bool HasVertices() const { return !m_Vertices.empty(); }
  bool HasTriangles() const { return !m_Triangles.empty(); }
  // Vertices may be changed in place (positions, normals, colours); the
  // triangles only through Assign, which checks them.
  MeshVertex* GetVertices() { return m_Vertices.empty() ? nullptr : m_Vertices.data(); }
  const MeshVertex* GetVertices() const { return m_Vertices.empty() ? nullptr : m_Vertices.data(); }
  const MeshTriangle* GetTriangles() const { return m_Triangles.empty() ? nullptr : m_Triangles.data(); }

  // Empties the mesh and gives its memory back.
  void Release();
  // Replaces the whole mesh. False, with the reason in *error and the mesh as
  // it was, when a triangle index is not below the vertex count or a count
  // does not fit an int.
  bool Assign(std::vector<MeshVertex> vertices, std::vector<MeshTriangle> triangles, std::string* error);

  // xmin, xmax, ymin, ymax, zmin, zmax; untouched when there are no vertices.
  void FindBounds(double bounds[6]) const;
  // Nearest vertex to `point` (mesh coordinates), the lowest index among equals;
  // -1 when the mesh has no vertices or the point is not a number.
  int FindClosestVertex(const CVector& point) const;
  // The first column of a 3 x K `coords` whose values, truncated toward zero,
  // equal the truncated `point`; -1 when none does or `coords` is not 3 x K.
  static int FindPointInArray(const CDoubleArray* coords, const double point[3]);

  // "paint" and "reset_color": change colours in place.
  bool Paint(const CParametersMap& in, CParametersMap& out);
  bool ResetColor(const CParametersMap& in, CParametersMap& out);

  // The "get" reply arrays. Each returns false only when memory ran out; an
  // empty mesh writes nothing ("vertices" also appends "Mesh is empty").
  bool WriteVertices(CParametersMap& out) const;
  bool WriteNormals(CParametersMap& out) const;
  bool WriteColors(CParametersMap& out) const;
  bool WriteTriangles(CParametersMap& out) const;

  // "save_ksm" and "open_ksm".
  bool SaveKsm(const CParametersMap& in, CParametersMap& out) const;
  static bool OpenKsm(const CParametersMap& in, CParametersMap& out);

  // Replaces the mesh by the triangles of `data` (other cells are dropped),
  // in the old records' memory when its size suits. A failure leaves the mesh
  // empty.
  bool CreateFromVtkPolyData(vtkPolyData* data, CParametersMap& out);
  // A new poly data holding a copy of the mesh (RGB colours only); the caller
  // owns it (Delete()). Null when it could not be made.
  vtkPolyData* BuildVtkPolyDataTriangles() const;

 private:
  std::vector<MeshVertex> m_Vertices;
  std::vector<MeshTriangle> m_Triangles;
};
