/*
 * Keeps a stack of painted vertices in step with a mesh that may change or vanish between calls.
 * Operations on the entries start with Sync, which finds the mesh, compares it with a private
 * triangle copy and refreshes or drops state; the access it returns is passed down to the helpers
 * that append, remove or flood. Path search and flood read the copy, while colours are read and
 * written on the live mesh. Each entry saves the colour it found, so entries have to come off last
 * to first.
 */
#include "ROI.h"

#include "CCachedShortestPath.h"
#include "CDoubleArray.h"
#include "CMeshData.h"
#include "CParametersMap.h"
#include "MeshTriangle.h"
#include "MeshVertex.h"

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkIdList.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkTypeInt32Array.h>
#include <vtkTypeInt64Array.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace {

template <typename Id>
bool SameTriangles(const Id* ids, const MeshTriangle* triangles, int count) {
  bool same = true;
  for (int t = 0; t < count; ++t) {
    // 3LL widens the product, which would overflow an int for very large triangle counts.
    const Id* c = ids + 3LL * t;
    const std::uint32_t* v = triangles[t].v;
    same &= (c[0] == static_cast<Id>(v[0])) & (c[1] == static_cast<Id>(v[1])) & (c[2] == static_cast<Id>(v[2]));
  }
  return same;
}

// The copy's triangles are the mesh's, in the same order.
bool CopyHasTriangles(vtkPolyData* copy, const CMeshData& mesh) {
  const int m = mesh.GetTriangleCount();
  if (m == 0) return copy->GetNumberOfPolys() == 0;
  vtkCellArray* polys = copy->GetPolys();
  // The counts have to match first, because SameTriangles reads 3 * m ids with no bound of its
  // own.
  if (!polys || polys->GetNumberOfCells() != m || polys->GetNumberOfConnectivityIds() != 3LL * m) return false;
  // The cell array holds its ids in either 32 or 64 bits, and only the getter of the matching
  // width may be used.
  if (polys->IsStorage64Bit())
    return SameTriangles(polys->GetConnectivityArray64()->GetPointer(0), mesh.GetTriangles(), m);
  return SameTriangles(polys->GetConnectivityArray32()->GetPointer(0), mesh.GetTriangles(), m);
}

// The bits of a double, so that positions compare exactly (NaN included)
// without a library call per value.
std::uint64_t Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

bool SamePosition(const double* a, const double* b) {
  // XOR leaves 0 only for identical bits, so 0.0 and -0.0 count as different while a NaN equals
  // its own copy.
  return ((Bits(a[0]) ^ Bits(b[0])) | (Bits(a[1]) ^ Bits(b[1])) | (Bits(a[2]) ^ Bits(b[2]))) == 0;
}

// The copy's points are the mesh's positions, bit for bit.
bool CopyHasPositions(vtkPolyData* copy, const CMeshData& mesh) {
  const int n = mesh.GetVertexCount();
  if (copy->GetNumberOfPoints() != n) return false;
  const MeshVertex* v = mesh.GetVertices();
  // Null when the points are not stored as doubles; the slower loop below then reads them one by
  // one through GetPoint.
  auto* points = vtkDoubleArray::SafeDownCast(copy->GetPoints() ? copy->GetPoints()->GetData() : nullptr);
  if (points) {
    const double* p = points->GetPointer(0);
    bool same = true;
    for (int i = 0; i < n; ++i) same &= SamePosition(v[i].position, p + 3LL * i);
    return same;
  }
  for (int i = 0; i < n; ++i) {
    double p[3];
    copy->GetPoint(i, p);
    if (!SamePosition(v[i].position, p)) return false;
  }
  return true;
}

}  // namespace

// An id that finds no mesh is replaced by -1, so later calls stop in Find without using the
// lookup.
ROI::ROI(MeshLookup lookup, int actorId) : m_Lookup(std::move(lookup)), m_iActorID(actorId) {
  const MeshAccess mesh = Find();
  if (mesh.data)
    TakeCopy(*mesh.data);
  else
    Forget();
}

ROI::~ROI() {
  // Only colours this region painted on this mesh are put back; a rebuilt
  // mesh has colours of its own.
  const MeshAccess mesh = Find();
  if (mesh.data && Compare(*mesh.data) != Change::Rebuilt) RestoreAll(mesh);
}

ROI::MeshAccess ROI::Find() const {
  if (m_iActorID < 0 || !m_Lookup) return {};
  const MeshAccess mesh = m_Lookup(m_iActorID);
  // A mesh with vertices but nothing to paint counts as missing. Callers that get non-null data
  // may therefore index `vertices` with anything below the vertex count.
  if (!mesh.data || (mesh.data->GetVertexCount() > 0 && !mesh.vertices)) return {};
  return mesh;
}

ROI::Change ROI::Compare(const CMeshData& mesh) const {
  // These counts are the only test left when no copy could be made.
  if (mesh.GetVertexCount() != m_iVertexCount || mesh.GetTriangleCount() != m_iTriangleCount)
    return Change::Rebuilt;
  if (!m_pPolyData) return Change::None;  // nothing more to compare with
  // Triangles are compared before positions: if both changed, the old indices are meaningless and
  // the answer has to be Rebuilt, not Moved.
  if (!CopyHasTriangles(m_pPolyData, mesh)) return Change::Rebuilt;
  if (!CopyHasPositions(m_pPolyData, mesh)) return Change::Moved;
  return Change::None;
}

void ROI::TakeCopy(const CMeshData& mesh) {
  m_pPathFilter = nullptr;
  m_pPolyData = vtk::TakeSmartPointer(mesh.BuildVtkPolyDataTriangles());
  // The counts are recorded even when the copy failed; otherwise Compare would report Rebuilt on
  // the next call and the entries would be lost.
  m_iVertexCount = mesh.GetVertexCount();
  m_iTriangleCount = mesh.GetTriangleCount();
  if (!m_pPolyData) return;
  // Paths and fills need the points and triangles only.
  m_pPolyData->GetPointData()->Initialize();
  m_pPathFilter = vtkSmartPointer<CCachedShortestPath>::New();
  m_pPathFilter->SetInputData(m_pPolyData);
  // The path to the end vertex is final once that vertex is reached.
  m_pPathFilter->StopWhenEndReachedOn();
}

void ROI::Forget() {
  m_Points.clear();
  m_pPathFilter = nullptr;
  m_pPolyData = nullptr;
  m_iVertexCount = 0;
  m_iTriangleCount = 0;
  // With the id gone, the region stays detached even if a mesh with the old id turns up again;
  // only setActor attaches it anew.
  m_iActorID = -1;
}

ROI::MeshAccess ROI::Sync() {
  const MeshAccess mesh = Find();
  if (!mesh.data) {
    Forget();
    return {};
  }
  switch (Compare(*mesh.data)) {
    case Change::None:
      break;
    case Change::Rebuilt:
      // Dropped without restoring, unlike in the Moved case, where the indices still name the same
      // vertices.
      m_Points.clear();
      TakeCopy(*mesh.data);
      break;
    case Change::Moved:
      TakeCopy(*mesh.data);
      break;
  }
  return mesh;
}

bool ROI::Append(const MeshAccess& mesh, int vertex, bool anchor) {
  if (!mesh.data || vertex < 0 || vertex >= mesh.data->GetVertexCount()) return false;
  MeshVertex& v = mesh.vertices[vertex];
  try {
    // The entry is stored before the vertex is painted: it has to save the old colour, and if the
    // list cannot grow the mesh stays unpainted. A vertex may be entered twice; its second entry
    // then saves black.
    m_Points.push_back(roiPoint{v.color, vertex, anchor});
  } catch (const std::bad_alloc&) {
    return false;
  }
  v.color = cPointColor;
  return true;
}

bool ROI::AppendConnected(const MeshAccess& mesh, int vertex) {
  const bool inside = mesh.data && vertex >= 0 && vertex < mesh.data->GetVertexCount();
  // With last entry 3 and a path to 9 by way of 5, the list grows from 3 to 3, 9, 5, 3, 9, and
  // only the final 9 is an anchor from this call. When the search is skipped, just the anchor is
  // added.
  if (inside && m_pPathFilter && !m_Points.empty() && m_Points.back().vertex != vertex) {
    m_pPathFilter->SetStartVertex(m_Points.back().vertex);
    m_pPathFilter->SetEndVertex(vertex);
    m_pPathFilter->Update();
    vtkIdList* path = m_pPathFilter->GetIdList();
    for (vtkIdType i = 0; i < path->GetNumberOfIds(); ++i)
      Append(mesh, static_cast<int>(path->GetId(i)), false);
  }
  return Append(mesh, vertex, true);
}

// The list must not be empty. The entry is read through a reference, so it is popped only after
// its colour is back.
void ROI::RemoveLast(const MeshAccess& mesh) {
  const roiPoint& last = m_Points.back();
  if (mesh.data && last.vertex >= 0 && last.vertex < mesh.data->GetVertexCount())
    mesh.vertices[last.vertex].color = last.savedColor;
  m_Points.pop_back();
}

// Going last to first matters for a vertex entered twice: it gets black back first, then its
// original colour.
void ROI::RestoreAll(const MeshAccess& mesh) {
  while (!m_Points.empty()) RemoveLast(mesh);
}

bool ROI::addPoint(int vertex, bool anchor) { return Append(Sync(), vertex, anchor); }

bool ROI::addConnectedPoint(int vertex) { return AppendConnected(Sync(), vertex); }

void ROI::connectCurToFirst() {
  const MeshAccess mesh = Sync();
  // A single entry is both first and last, so nothing is added.
  if (!m_Points.empty() && m_Points.front().vertex != m_Points.back().vertex)
    AppendConnected(mesh, m_Points.front().vertex);
}

void ROI::removeLastSegment() {
  const MeshAccess mesh = Sync();
  if (m_Points.empty()) return;
  // The last entry goes whatever its flag, then the non-anchors before it: 3, 9, 5, 3, 9 shrinks
  // to 3 if that 3 is an anchor. Fill points are non-anchors, so after a fill that follows an
  // anchor, one call removes the fill and leaves the outline.
  RemoveLast(mesh);
  while (!m_Points.empty() && !m_Points.back().anchor) RemoveLast(mesh);
}

void ROI::removeAllPoints() { RestoreAll(Sync()); }

bool ROI::setActor(int actorId) {
  // Colours back on the old mesh, unless it has gone or was rebuilt.
  const MeshAccess old = Find();
  if (old.data && Compare(*old.data) != Change::Rebuilt) RestoreAll(old);
  m_Points.clear();
  m_iActorID = actorId;
  const MeshAccess mesh = Find();
  if (!mesh.data) {
    Forget();
    return false;
  }
  TakeCopy(*mesh.data);
  // False here still leaves the region on the new mesh: single points can be added, but paths and
  // fills do nothing.
  return m_pPolyData != nullptr;
}

std::vector<int> ROI::getPoints() {
  Sync();
  std::vector<int> vertices;
  vertices.reserve(m_Points.size());
  for (const roiPoint& p : m_Points) vertices.push_back(p.vertex);
  return vertices;
}

int ROI::fill(int seedVertex) {
  const MeshAccess mesh = Sync();
  if (m_Points.empty() || !m_pPolyData) return 0;
  // Closing comes before the seed is checked, so an unusable seed still leaves the outline closed.
  if (m_Points.front().vertex != m_Points.back().vertex) AppendConnected(mesh, m_Points.front().vertex);
  if (seedVertex < 0 || seedVertex >= m_pPolyData->GetNumberOfPoints()) return 0;

  // The point and neighbour queries need the links, which in turn need the cells; both are
  // released again after the flood.
  m_pPolyData->BuildCells();
  m_pPolyData->BuildLinks();
  vtkNew<vtkIdList> cells;
  m_pPolyData->GetPointCells(seedVertex, cells);
  const int added = cells->GetNumberOfIds() > 0 ? FloodFrom(mesh, cells->GetId(0)) : 0;
  m_pPolyData->DeleteLinks();
  m_pPolyData->DeleteCells();
  return added;
}

// Unlike fill, this does not close the outline, so the flood can pass through a gap in it.
int ROI::fillPatch(int seedCell) {
  const MeshAccess mesh = Sync();
  if (m_Points.empty() || !m_pPolyData) return 0;
  m_pPolyData->BuildCells();
  m_pPolyData->BuildLinks();
  const int added = FloodFrom(mesh, seedCell);
  m_pPolyData->DeleteLinks();
  m_pPolyData->DeleteCells();
  return added;
}

// Depth-first flood with its own stack instead of recursion, so depth is bounded by memory and not
// by the call stack. The caller must have built the copy's cells and links.
int ROI::FloodFrom(const MeshAccess& mesh, vtkIdType seedCell) {
  const vtkIdType cellCount = m_pPolyData->GetNumberOfCells();
  if (m_Points.empty() || seedCell < 0 || seedCell >= cellCount) return 0;
  int added = 0;
  try {
    // The outline as it is now; the flood's own points do not stop it.
    std::vector<unsigned char> boundary(static_cast<std::size_t>(m_pPolyData->GetNumberOfPoints()), 0);
    // Taken once before the flood, because Append adds to m_Points and a live test would stop the
    // flood at its own first triangle.
    for (const roiPoint& p : m_Points) boundary[static_cast<std::size_t>(p.vertex)] = 1;
    std::vector<unsigned char> visited(static_cast<std::size_t>(cellCount), 0);
    std::vector<vtkIdType> stack{seedCell};
    visited[static_cast<std::size_t>(seedCell)] = 1;

    vtkNew<vtkIdList> point;
    point->SetNumberOfIds(1);
    vtkNew<vtkIdList> neighbours;
    std::vector<vtkIdType> corners;
    bool seed = true;
    while (!stack.empty()) {
      const vtkIdType cell = stack.back();
      stack.pop_back();
      vtkIdType n = 0;
      const vtkIdType* ids = nullptr;
      m_pPolyData->GetCellPoints(cell, n, ids);
      corners.assign(ids, ids + n);  // the cell's storage may be reused by later calls
      // A triangle touching the outline ends the flood there; the seed
      // triangle is taken whatever it touches.
      const bool touches = std::any_of(corners.begin(), corners.end(),
                                       [&boundary](vtkIdType v) { return boundary[static_cast<std::size_t>(v)]; });
      // A triangle touching the outline is neither painted nor expanded.
      if (!seed && touches) continue;
      seed = false;
      // Corners shared by triangles are appended again for each one, so `added` counts entries,
      // not distinct vertices: two triangles with a common edge give 6, not 4.
      for (vtkIdType v : corners)
        if (Append(mesh, static_cast<int>(v), false)) ++added;
      // Triangles sharing a corner are neighbours, not only those sharing an edge.
      for (std::size_t k = 0; k < corners.size() && k < 3; ++k) {
        point->SetId(0, corners[k]);
        // With a single point in the list, this returns the other cells that use that corner.
        m_pPolyData->GetCellNeighbors(cell, point, neighbours);
        for (vtkIdType i = 0; i < neighbours->GetNumberOfIds(); ++i) {
          const vtkIdType next = neighbours->GetId(i);
          if (visited[static_cast<std::size_t>(next)]) continue;
          // Marked when pushed, not when popped, so a triangle reached from several corners is
          // stacked only once.
          visited[static_cast<std::size_t>(next)] = 1;
          stack.push_back(next);
        }
      }
    }
  } catch (const std::bad_alloc&) {
    // What was appended stays, and is counted.
  }
  return added;
}

int ROI::GetActorID() {
  Sync();
  return m_iActorID;
}

int ROI::GetPointCount() {
  Sync();
  return static_cast<int>(m_Points.size());
}

// The reference is to the live list, so later operations on the region change what it shows.
const std::vector<roiPoint>& ROI::GetEntries() {
  Sync();
  return m_Points;
}

bool ROI::HasTriangleCopy() {
  Sync();
  return m_pPolyData != nullptr;
}

int ROI::GetAdjacencyBuilds() const { return m_pPathFilter ? m_pPathFilter->GetAdjacencyBuilds() : 0; }

bool ROI::WriteCurRoiReply(ROI* roi, CParametersMap& out) {
  if (!roi) {
    out.SetString("error", "No ROI is defined.");
    return false;
  }
  // getPoints synchronises the region first, so the actor id written below is current. A region
  // emptied by that step ends in the same error as a failed allocation.
  const std::vector<int> points = roi->getPoints();
  std::unique_ptr<CDoubleArray> vertices;
  if (!points.empty() && points.size() <= static_cast<std::size_t>(INT_MAX)) {
    try {
      vertices = std::make_unique<CDoubleArray>();
      if (!vertices->Create(1, static_cast<int>(points.size()))) vertices.reset();
    } catch (const std::bad_alloc&) {
      vertices.reset();
    }
  }
  if (!vertices) {
    out.SetString("error", "Error copying ROI coords.");
    return false;
  }
  // The ints are widened to doubles here, before ownership of the array passes to the reply.
  std::copy(points.begin(), points.end(), vertices->fValues);
  out.SetArray("vertices", std::move(vertices));
  out.SetInt("actor", roi->m_iActorID);
  return true;
}
