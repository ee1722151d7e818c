// The render buffer of a scene's transparent meshes: their vertices in eye
// coordinates in one shared array, and all their triangles in one index order
// sorted from far to near, so that blending comes out right across meshes.
//
// Everything here is plain data except Render and SetupGLArrays, which draw
// and are defined with the GUI (CPolyDataBufferRender.cpp).
#pragma once

#include "CMatrix3x3.h"
#include "CVector.h"

#include <memory>
#include <vector>

class CActor;
class CMeshData;
struct SceneInfo;

class CPolyDataBuffer {
 public:
  // Position then normal, both in eye coordinates: one interleaved record.
  struct PolyVertex {
    double position[3];
    double normal[3];
  };
  // One registered mesh and where its records lie in the shared arrays.
  struct PolyObject {
    CActor* pMesh;              // the mesh actor (origin, rotation, id)
    const CMeshData* pData;     // its geometry
    int iFirstVertex;
    int iFirstTriangle;
    int nVertices;              // counts at registration: the ranges it owns
    int nTriangles;
    CVector vTransformedOrigin;  // the pose its vertices were last transformed with
    CMatrix3x3 mTransformedRotation;
  };
  struct PolyTriangle {
    PolyObject* pObject;
    int iTriangle;   // index within its mesh
    double dDepth;   // sum of the eye-space z of its corners
  };

  // The camera is read through info->pCameraActor.
  explicit CPolyDataBuffer(const SceneInfo* info);
  virtual ~CPolyDataBuffer();
  CPolyDataBuffer(const CPolyDataBuffer&) = delete;
  CPolyDataBuffer& operator=(const CPolyDataBuffer&) = delete;

  // False when the mesh is registered already, has no vertices or triangles,
  // or memory runs out; the buffer is then as it was.
  bool RegisterObject(CActor* mesh, const CMeshData* data);
  // False when the mesh is not registered.
  bool UnregisterObject(const CActor* mesh);
  bool IsRegistered(const CActor* mesh) const;
  // Forgets every mesh (the scene's teardown).
  void Clear();

  // Recomputes every vertex in eye coordinates and every triangle's depth.
  void UpdateTransform();
  void UpdateObjectTransform(PolyObject* object, const CActor* camera);
  // Sorts the drawing order by ascending depth, starting from the last order.
  void SortTriangles();
  // Transform and sort when the camera or a registered mesh has moved since
  // the last transform, or MarkDirty was called. True when it did.
  bool BringUpToDate();
  // A registered mesh changed its vertex positions or normals in place.
  void MarkDirty() { m_bDirty = true; }
  bool NeedsUpdate() const;

  // Draws every triangle in sorted order (GL; brings the buffer up to date
  // and sets the GL arrays first).
  void Render(bool bPicking);
  void SetupGLArrays();

  // True when the depth of triangle a is greater than that of triangle b;
  // `triangles` is the PolyTriangle array.
  static bool CompareTrianglesZ(int a, int b, void* triangles);

  int GetVertexCount() const { return static_cast<int>(m_Vertices.size()); }
  int GetTriangleCount() const { return static_cast<int>(m_Triangles.size()); }
  const std::vector<PolyVertex>& GetVertices() const { return m_Vertices; }
  const std::vector<PolyTriangle>& GetTriangles() const { return m_Triangles; }
  const std::vector<int>& GetOrder() const { return m_Order; }
  std::vector<int>& GetOrder() { return m_Order; }
  const PolyObject* FindObject(const CActor* mesh) const;
  int GetObjectCount() const { return static_cast<int>(m_Objects.size()); }
  // The mesh still has the counts it was registered with. A mesh leaves the
  // buffer before its arrays are replaced, so this holds unless that was
  // skipped; such a mesh is neither read nor drawn.
  static bool IsIntact(const PolyObject& object);

 private:
  const CActor* Camera() const;
  void ResetOrder();

  const SceneInfo* m_pSceneInfo;
  std::vector<std::unique_ptr<PolyObject>> m_Objects;  // in order of registration
  std::vector<PolyVertex> m_Vertices;
  std::vector<PolyTriangle> m_Triangles;
  std::vector<int> m_Order;
  CMatrix3x3 m_mTransformedCamera;  // the camera rotation of the last transform
  bool m_bDirty = false;
};
