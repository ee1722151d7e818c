// The triangle-mesh actor: one indexed mesh with a position, normal and RGBA
// colour per vertex, drawn with GL vertex arrays, and the mesh command table.
//
// The geometry lives in a CMeshData; every replacement goes through this
// class, which takes the mesh out of the scene's render buffer first and puts
// it back afterwards while transparency is on.
#pragma once

#include "CActor.h"
#include "CColor.h"
#include "CMeshData.h"

#include <string>
#include <vector>

class CDoubleArray;
class vtkPolyData;

class CMesh : public CActor {
 public:
  static const char* const pszClassName;  // "mesh"
  static constexpr CColor cDefaultColor = CMeshData::cDefaultColor;

  CMesh(const SceneInfo* info, int id);
  ~CMesh() override;

  const CommandHandlerEntry* GetHandlersTable() const override;
  void Render() override;
  const char* GetClassName() const override { return pszClassName; }
  // "get": the common properties, then "vertices", "normals", "colors" and
  // "triangles"; false (with "Not enough memory") when a reply array could not
  // be made. "set": the common properties only; always true.
  bool GetProperties(CParametersMap& in, CParametersMap& out) override;
  bool SetProperties(CParametersMap& in, CParametersMap& out) override;

  // Empties the mesh (leaving the render buffer first).
  void Destroy();
  // Replaces the mesh by the triangles of `data`; a failure leaves it empty.
  bool CreateFromVtkPolyData(vtkPolyData* data, CParametersMap& out);
  // A copy of the mesh as new VTK poly data (the caller deletes it), or null.
  vtkPolyData* BuildVtkPolyDataTriangles() const;
  // Recomputes the normals through VTK's normal filter; warnings go to `out`.
  bool BuildNormalsViaVTK(CParametersMap& out);

  void FindBounds(double bounds[6]) const { m_Mesh.FindBounds(bounds); }
  int FindClosestVertex(const CVector& point) const { return m_Mesh.FindClosestVertex(point); }
  static int FindPointInArray(const CDoubleArray* coords, const double point[3]) {
    return CMeshData::FindPointInArray(coords, point);
  }

  // Geometry access for the commands that build or change meshes.
  const CMeshData& GetMeshData() const { return m_Mesh; }
  int GetVertexCount() const { return m_Mesh.GetVertexCount(); }
  int GetTriangleCount() const { return m_Mesh.GetTriangleCount(); }
  MeshVertex* GetVertices() { return m_Mesh.GetVertices(); }
  const MeshVertex* GetVertices() const { return m_Mesh.GetVertices(); }
  const MeshTriangle* GetTriangles() const { return m_Mesh.GetTriangles(); }
  // Replaces the whole mesh. False, with the reason in *error and the old mesh
  // kept, when a triangle index is not below the vertex count.
  bool ReplaceMesh(std::vector<MeshVertex> vertices, std::vector<MeshTriangle> triangles, std::string* error);
  // Vertex positions or normals were changed in place: a transparent mesh is
  // transformed again before it is next drawn.
  void VerticesChanged();

  // Render buffer membership (the scene calls these when transparency changes).
  // Register does nothing unless transparency is on and the mesh has vertices
  // and triangles.
  bool Register();
  void Unregister();

 private:
  bool CommandCube(CParametersMap& in, CParametersMap& out);
  bool CommandTube(CParametersMap& in, CParametersMap& out);
  bool CommandGrid(CParametersMap& in, CParametersMap& out);
  bool CommandOpenGray(CParametersMap& in, CParametersMap& out);
  bool CommandOpenClass(CParametersMap& in, CParametersMap& out);
  bool CommandOpenKSM(CParametersMap& in, CParametersMap& out);
  bool CommandSaveKSM(CParametersMap& in, CParametersMap& out);
  bool CommandPaint(CParametersMap& in, CParametersMap& out);
  bool CommandResetColor(CParametersMap& in, CParametersMap& out);
  bool CommandApplyROI(CParametersMap& in, CParametersMap& out);
  bool CommandCurvatures(CParametersMap& in, CParametersMap& out);
  bool CommandDecimate(CParametersMap& in, CParametersMap& out);
  bool CommandSmooth(CParametersMap& in, CParametersMap& out);
  bool CommandModifyMesh(CParametersMap& in, CParametersMap& out);
  bool CommandSetMesh(CParametersMap& in, CParametersMap& out);
  bool CommandBuildMesh(CParametersMap& in, CParametersMap& out);

  CMeshData m_Mesh;

  static const CommandHandlerEntry m_HandlersTable[];
};
