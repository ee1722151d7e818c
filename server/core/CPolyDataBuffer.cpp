/*
 * Keeps the triangles of several meshes drawable in one common depth order. Registration gives
 * each mesh a contiguous range of the shared vertex and triangle arrays. UpdateTransform refills
 * the vertices in eye coordinates and then the triangle depths from them; SortTriangles permutes
 * m_Order alone, so the triangle records stay put. That sequence matters, because sorting reads
 * depths and depths read transformed vertices. BringUpToDate runs both steps when NeedsUpdate sees
 * a changed pose, a changed camera rotation or the dirty flag.
 */
#include "CPolyDataBuffer.h"

#include "CActor.h"
#include "CMeshData.h"
#include "SceneInfo.h"
#include "ShellSort.h"

#include <algorithm>
#include <climits>
#include <new>
#include <numeric>

CPolyDataBuffer::CPolyDataBuffer(const SceneInfo* info) : m_pSceneInfo(info) {}

CPolyDataBuffer::~CPolyDataBuffer() = default;

const CActor* CPolyDataBuffer::Camera() const { return m_pSceneInfo ? m_pSceneInfo->pCameraActor : nullptr; }

const CPolyDataBuffer::PolyObject* CPolyDataBuffer::FindObject(const CActor* mesh) const {
  for (const auto& o : m_Objects)
    if (o->pMesh == mesh) return o.get();
  return nullptr;
}

bool CPolyDataBuffer::IsRegistered(const CActor* mesh) const { return FindObject(mesh) != nullptr; }

// The ranges were sized from the counts at registration, so transforming a mesh that has grown
// since would write past its range.
bool CPolyDataBuffer::IsIntact(const PolyObject& object) {
  return object.pData->GetVertexCount() == object.nVertices && object.pData->GetTriangleCount() == object.nTriangles;
}

// Writes 0, 1, 2, ... over m_Order, which must already have one entry per triangle.
void CPolyDataBuffer::ResetOrder() { std::iota(m_Order.begin(), m_Order.end(), 0); }

bool CPolyDataBuffer::RegisterObject(CActor* mesh, const CMeshData* data) {
  if (!mesh || !data || IsRegistered(mesh)) return false;
  const int nv = data->GetVertexCount();
  const int nt = data->GetTriangleCount();
  if (nv <= 0 || nt <= 0) return false;
  // Subtracting from INT_MAX keeps the test itself from overflowing; the totals must fit the int
  // indices.
  if (nv > INT_MAX - GetVertexCount() || nt > INT_MAX - GetTriangleCount()) return false;

  // Build the grown arrays aside and swap them in only when all of them could
  // be made, so that a failure leaves the buffer as it was.
  try {
    auto object = std::make_unique<PolyObject>(
        PolyObject{mesh, data, GetVertexCount(), GetTriangleCount(), nv, nt, CVector(), CMatrix3x3()});
    std::vector<PolyVertex> vertices;
    vertices.reserve(m_Vertices.size() + nv);
    vertices = m_Vertices;
    vertices.resize(m_Vertices.size() + nv, PolyVertex{{0, 0, 0}, {0, 0, 0}});
    std::vector<PolyTriangle> triangles;
    triangles.reserve(m_Triangles.size() + nt);
    triangles = m_Triangles;
    // Triangles point at the PolyObject on the heap, so the pointers stay valid when `object`
    // moves into m_Objects and when that vector grows.
    for (int t = 0; t < nt; ++t) triangles.push_back(PolyTriangle{object.get(), t, 0.0});
    std::vector<int> order(triangles.size());
    m_Objects.reserve(m_Objects.size() + 1);

    m_Vertices.swap(vertices);
    m_Triangles.swap(triangles);
    m_Order.swap(order);
    m_Objects.push_back(std::move(object));  // cannot throw after the reserve
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The new order is all zeros up to here and has to be numbered before the sort, which only
  // rearranges the entries it finds.
  ResetOrder();
  UpdateTransform();
  SortTriangles();
  return true;
}

bool CPolyDataBuffer::UnregisterObject(const CActor* mesh) {
  const auto it = std::find_if(m_Objects.begin(), m_Objects.end(), [mesh](const auto& o) { return o->pMesh == mesh; });
  if (it == m_Objects.end()) return false;
  const PolyObject& gone = **it;

  // Shrinking never needs more memory than the buffer already has.
  m_Vertices.erase(m_Vertices.begin() + gone.iFirstVertex, m_Vertices.begin() + gone.iFirstVertex + gone.nVertices);
  m_Triangles.erase(m_Triangles.begin() + gone.iFirstTriangle,
                    m_Triangles.begin() + gone.iFirstTriangle + gone.nTriangles);
  // Close the gap: ranges behind the removed one move down by its counts. With ranges starting at
  // 0, 4 and 10 and the middle one (6 vertices) removed, the last now starts at 4. The strict
  // comparison leaves `gone` itself unchanged.
  for (auto& o : m_Objects) {
    if (o->iFirstVertex > gone.iFirstVertex) o->iFirstVertex -= gone.nVertices;
    if (o->iFirstTriangle > gone.iFirstTriangle) o->iFirstTriangle -= gone.nTriangles;
  }
  // Old entries may name triangles past the new end, so the order is renumbered from scratch.
  m_Order.resize(m_Triangles.size());
  ResetOrder();
  // `gone` refers to this object, so it is destroyed only after its ranges have been used.
  m_Objects.erase(it);
  if (m_Vertices.empty()) {
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<PolyVertex>().swap(m_Vertices);
    std::vector<PolyTriangle>().swap(m_Triangles);
    std::vector<int>().swap(m_Order);
  }
  UpdateTransform();
  SortTriangles();
  return true;
}

void CPolyDataBuffer::Clear() {
  m_Objects.clear();
  std::vector<PolyVertex>().swap(m_Vertices);
  std::vector<PolyTriangle>().swap(m_Triangles);
  std::vector<int>().swap(m_Order);
  m_bDirty = false;
}

void CPolyDataBuffer::UpdateObjectTransform(PolyObject* object, const CActor* camera) {
  const CMatrix3x3 rc = camera ? camera->GetRotation() : CMatrix3x3();
  const CMatrix3x3& r = object->pMesh->GetRotation();
  const CVector& o = object->pMesh->GetOrigin();
  // The pose is recorded even when the mesh is not intact; otherwise NeedsUpdate would keep
  // reporting it once it had moved.
  object->vTransformedOrigin = o;
  object->mTransformedRotation = r;
  if (!IsIntact(*object)) return;
  const MeshVertex* source = object->pData->GetVertices();
  PolyVertex* target = m_Vertices.data() + object->iFirstVertex;
  for (int v = 0; v < object->nVertices; ++v) {
    // World position w = R p + o, then eye = Rc w; normals turn by Rc R.
    const CVector w = r * CVector(source[v].position[0], source[v].position[1], source[v].position[2]) + o;
    const CVector eye = rc * w;
    // The origin is left out: a normal is a direction and does not shift with position.
    const CVector n = rc * (r * CVector(source[v].normal[0], source[v].normal[1], source[v].normal[2]));
    target[v] = PolyVertex{{eye.x, eye.y, eye.z}, {n.x, n.y, n.z}};
  }
}

// Clears the dirty flag without sorting, so a direct caller must follow with SortTriangles;
// BringUpToDate would see nothing left to do.
void CPolyDataBuffer::UpdateTransform() {
  const CActor* camera = Camera();
  for (auto& o : m_Objects) UpdateObjectTransform(o.get(), camera);
  m_mTransformedCamera = camera ? camera->GetRotation() : CMatrix3x3();
  for (PolyTriangle& t : m_Triangles) {
    const PolyObject& o = *t.pObject;
    if (!IsIntact(o)) {
      t.dDepth = 0;
      continue;
    }
    const MeshTriangle& tri = o.pData->GetTriangles()[t.iTriangle];
    const PolyVertex* base = m_Vertices.data() + o.iFirstVertex;
    // The sum orders like the mean without a division: corners at z -10, -11 and -12 give -33,
    // which sorts ahead of -6.
    t.dDepth = base[tri.v[0]].position[2] + base[tri.v[1]].position[2] + base[tri.v[2]].position[2];
  }
  m_bDirty = false;
}

void CPolyDataBuffer::SortTriangles() {
  kelvane::ShellSortInt(m_Order.data(), static_cast<long>(m_Order.size()), &CPolyDataBuffer::CompareTrianglesZ,
                        m_Triangles.data());
}

// Poses are compared exactly. Of the camera only the rotation counts, because its origin does not
// enter the eye coordinates.
bool CPolyDataBuffer::NeedsUpdate() const {
  if (m_Objects.empty()) return false;
  if (m_bDirty) return true;
  const CActor* camera = Camera();
  if ((camera ? camera->GetRotation() : CMatrix3x3()) != m_mTransformedCamera) return true;
  for (const auto& o : m_Objects)
    if (o->pMesh->GetOrigin() != o->vTransformedOrigin || o->pMesh->GetRotation() != o->mTransformedRotation)
      return true;
  return false;
}

bool CPolyDataBuffer::BringUpToDate() {
  if (!NeedsUpdate()) return false;
  UpdateTransform();
  SortTriangles();
  return true;
}

// Strict, so two equal depths give false either way round.
bool CPolyDataBuffer::CompareTrianglesZ(int a, int b, void* triangles) {
  const auto* t = static_cast<const PolyTriangle*>(triangles);
  return t[a].dDepth > t[b].dDepth;
}
