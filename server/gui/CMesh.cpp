/*
 * Connects the client's mesh commands to the stored geometry and keeps the scene's render buffer
 * in step with it. The buffer is handed the address of m_Mesh, so new geometry follows a fixed
 * order: unregister, change, register again. Edits in place call VerticesChanged instead. Render
 * draws the arrays itself only while transparency is off.
 */
#include "CMesh.h"

#include "CDoubleArray.h"
#include "CParametersMap.h"
#include "CPolyDataBuffer.h"
#include "CPropertyTable.h"

#include <GL/gl.h>

#include <algorithm>

const char* const CMesh::pszClassName = "mesh";

// This table stands in for the base class's own, so "set" and "get" are listed again. New commands
// go before the end marker.
const CCommandHandler::CommandHandlerEntry CMesh::m_HandlersTable[] = {
    KELVANE_COMMAND("set", CMesh::SetProperties),
    KELVANE_COMMAND("get", CMesh::GetProperties),
    KELVANE_COMMAND("cube", CMesh::CommandCube),
    KELVANE_COMMAND("tube", CMesh::CommandTube),
    KELVANE_COMMAND("grid", CMesh::CommandGrid),
    KELVANE_COMMAND("open_gray", CMesh::CommandOpenGray),
    KELVANE_COMMAND("open_class", CMesh::CommandOpenClass),
    KELVANE_COMMAND("open_ksm", CMesh::CommandOpenKSM),
    KELVANE_COMMAND("save_ksm", CMesh::CommandSaveKSM),
    KELVANE_COMMAND("paint", CMesh::CommandPaint),
    KELVANE_COMMAND("reset_color", CMesh::CommandResetColor),
    KELVANE_COMMAND("apply_roi", CMesh::CommandApplyROI),
    KELVANE_COMMAND("curvatures", CMesh::CommandCurvatures),
    KELVANE_COMMAND("decimate", CMesh::CommandDecimate),
    KELVANE_COMMAND("smooth", CMesh::CommandSmooth),
    KELVANE_COMMAND("modify_mesh", CMesh::CommandModifyMesh),
    KELVANE_COMMAND("set_mesh", CMesh::CommandSetMesh),
    KELVANE_COMMAND("build_mesh", CMesh::CommandBuildMesh),
    KELVANE_COMMAND_END,
};

CMesh::CMesh(const SceneInfo* info, int id) : CActor(info, id) {}

// Must happen here: m_Mesh is destroyed right after this body, and the buffer was given its
// address.
CMesh::~CMesh() { Unregister(); }

const CCommandHandler::CommandHandlerEntry* CMesh::GetHandlersTable() const { return m_HandlersTable; }

// False need not mean failure: an opaque scene or an empty mesh also gives it, so the callers here
// ignore the result.
bool CMesh::Register() {
  if (!m_pSceneInfo || !m_pSceneInfo->bTransparency || !m_pSceneInfo->pBuffer) return false;
  if (!m_Mesh.HasVertices() || !m_Mesh.HasTriangles()) return false;
  return m_pSceneInfo->pBuffer->RegisterObject(this, &m_Mesh);
}

void CMesh::Unregister() {
  if (m_pSceneInfo && m_pSceneInfo->pBuffer) m_pSceneInfo->pBuffer->UnregisterObject(this);
}

void CMesh::Destroy() {
  Unregister();
  m_Mesh.Release();
}

// The new mesh is built and checked apart, so a failed Assign touches neither the old mesh nor its
// registration.
bool CMesh::ReplaceMesh(std::vector<MeshVertex> vertices, std::vector<MeshTriangle> triangles, std::string* error) {
  CMeshData replacement;
  if (!replacement.Assign(std::move(vertices), std::move(triangles), error)) return false;
  Unregister();
  m_Mesh = std::move(replacement);
  Register();
  return true;
}

void CMesh::VerticesChanged() {
  if (m_pSceneInfo && m_pSceneInfo->pBuffer && m_pSceneInfo->pBuffer->IsRegistered(this))
    m_pSceneInfo->pBuffer->MarkDirty();
}

// Unlike ReplaceMesh, this converts straight into m_Mesh, so the mesh leaves the buffer before the
// outcome is known and returns only on success.
bool CMesh::CreateFromVtkPolyData(vtkPolyData* data, CParametersMap& out) {
  Unregister();
  const bool ok = m_Mesh.CreateFromVtkPolyData(data, out);
  if (ok) Register();
  return ok;
}

vtkPolyData* CMesh::BuildVtkPolyDataTriangles() const { return m_Mesh.BuildVtkPolyDataTriangles(); }

bool CMesh::GetProperties(CParametersMap& in, CParametersMap& out) {
  CPropertyTable table;
  DescribeProperties(table);
  // The geometry arrays are added for "get" alone, each with a null setter, in a table that lives
  // only for this call.
  table.Add("vertices", [this](CParametersMap& o) { return m_Mesh.WriteVertices(o); }, nullptr);
  table.Add("normals", [this](CParametersMap& o) { return m_Mesh.WriteNormals(o); }, nullptr);
  table.Add("colors", [this](CParametersMap& o) { return m_Mesh.WriteColors(o); }, nullptr);
  table.Add("triangles", [this](CParametersMap& o) { return m_Mesh.WriteTriangles(o); }, nullptr);
  return table.Get(in, out);
}

bool CMesh::SetProperties(CParametersMap& in, CParametersMap& out) {
  CActor::SetProperties(in, out);
  return true;
}

bool CMesh::CommandPaint(CParametersMap& in, CParametersMap& out) { return m_Mesh.Paint(in, out); }

bool CMesh::CommandResetColor(CParametersMap& in, CParametersMap& out) { return m_Mesh.ResetColor(in, out); }

bool CMesh::CommandSaveKSM(CParametersMap& in, CParametersMap& out) { return m_Mesh.SaveKsm(in, out); }

bool CMesh::CommandOpenKSM(CParametersMap& in, CParametersMap& out) { return CMeshData::OpenKsm(in, out); }

void CMesh::Render() {
  if (m_pSceneInfo && m_pSceneInfo->bTransparency) return;  // the render buffer draws it
  const MeshVertex* v = m_Mesh.GetVertices();
  const MeshTriangle* t = m_Mesh.GetTriangles();
  if (!v || !t) return;
  constexpr GLsizei stride = sizeof(MeshVertex);
  // The three pointers step through the same interleaved vertex array, hence the common stride.
  // They point into m_Mesh's own memory, which must not be replaced before the draw calls below
  // are done.
  glVertexPointer(3, GL_DOUBLE, stride, v->position);
  glNormalPointer(GL_DOUBLE, stride, v->normal);
  glColorPointer(4, GL_UNSIGNED_BYTE, stride, &v->color);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  // In slices, so that the index count always fits a GLsizei.
  constexpr int kSlice = 1 << 24;
  const int n = m_Mesh.GetTriangleCount();
  // With 20,000,000 triangles the first call draws 16,777,216 and the second 3,222,784. Indices
  // count from the start of the vertex array, so the pointers stay put between slices. Passing
  // t[first].v relies on MeshTriangle being three packed 32-bit indices without padding.
  for (int first = 0; first < n; first += kSlice) {
    const int count = std::min(kSlice, n - first);
    glDrawElements(GL_TRIANGLES, 3 * count, GL_UNSIGNED_INT, t[first].v);
  }
  // Client state is not reset by itself: an array left enabled would make later array draws
  // elsewhere read this mesh's memory.
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
}
