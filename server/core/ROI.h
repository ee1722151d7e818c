// A region of interest drawn on one mesh of a view: clicked vertices joined by
// shortest paths over the mesh's edges, closed, undone segment by segment and
// flood-filled from a seed vertex. Every vertex in the region is painted
// opaque black in the mesh's vertex colours; removing entries (always from the
// end) gives each vertex the colour it had before.
//
// The region never keeps a pointer to its mesh: it holds the mesh actor's id
// and looks the mesh up at every operation, so that a mesh removed from the
// scene is never touched. The lookup also tells it when the mesh changed:
//  - the mesh is gone (or the id names no mesh): the entries are forgotten,
//    there is nothing left to restore, and the region belongs to no mesh;
//  - the vertex count or the triangles changed (the mesh was rebuilt): the
//    entries' indices mean other vertices now, so they are forgotten without
//    touching the new colours, and the region continues on the new geometry;
//  - only positions moved (same vertices, same triangles): the entries stay
//    and paths follow the new positions.
// So no vertex index outside the mesh's current vertex count is ever used.
#pragma once

#include "CColor.h"

#include <vtkSmartPointer.h>
#include <vtkType.h>

#include <functional>
#include <vector>

class CCachedShortestPath;
class CMeshData;
class CParametersMap;
class vtkIdList;
class vtkPolyData;
struct MeshVertex;

// One entry of a region.
struct roiPoint {
  CColor savedColor;    // the vertex colour just before this entry was added
  int vertex = -1;      // 0-based vertex index of the mesh
  bool anchor = false;  // placed by a click (or by closing); false for path and fill points
};

class ROI {
 public:
  // What the region needs of its mesh: the geometry, and the same mesh's
  // vertices to paint. Both null when there is no such mesh.
  struct MeshAccess {
    const CMeshData* data = nullptr;
    MeshVertex* vertices = nullptr;
  };
  // Finds the mesh of an actor id, afresh at each call.
  using MeshLookup = std::function<MeshAccess(int actorId)>;

  // The colour of every vertex in a region.
  static constexpr CColor cPointColor{0, 0, 0, 255};

  ROI(MeshLookup lookup, int actorId);
  // Gives every vertex its colour back (when the mesh is still there).
  ~ROI();
  ROI(const ROI&) = delete;
  ROI& operator=(const ROI&) = delete;

  // Appends {current colour, vertex, anchor} and paints the vertex. False,
  // nothing changed, for a vertex outside the mesh.
  bool addPoint(int vertex, bool anchor);
  // Joins `vertex` to the last entry by the shortest path (end first: the
  // path's ids from `vertex` back to the last entry, both included, as
  // non-anchors), then appends `vertex` as an anchor. No path is searched on
  // an empty region, for a repeated vertex, or without a triangle copy.
  bool addConnectedPoint(int vertex);
  // Joins the last entry to the first one, when they differ.
  void connectCurToFirst();
  // Removes the last entry, then every entry back to the previous anchor.
  void removeLastSegment();
  // Removes every entry, last to first.
  void removeAllPoints();
  // Empties the region (colours back on the old mesh) and moves it to the
  // mesh of `actorId`. True when a triangle copy of that mesh was made.
  bool setActor(int actorId);
  // The entries' vertices in list order (empty for an empty region).
  std::vector<int> getPoints();
  // Closes the outline, then floods the triangles from a triangle that uses
  // `seedVertex` up to the outline. Returns the number of entries the flood
  // appended (a closing path is not counted); 0 without entries, without a
  // triangle copy, or when no triangle uses the seed.
  int fill(int seedVertex);
  // The flood from one triangle of the mesh (see fill); 0 for an empty
  // region or a triangle the mesh does not have.
  int fillPatch(int seedCell);

  // The mesh actor's id; -1 once the mesh has gone.
  int GetActorID();
  int GetPointCount();
  const std::vector<roiPoint>& GetEntries();
  // The triangle copy used for paths and fills exists.
  bool HasTriangleCopy();
  // Times the path search built its adjacency (it keeps one per triangle copy).
  int GetAdjacencyBuilds() const;

  // The reply of the view command "get_cur_roi" for the view's region (null:
  // the view has none): "vertices" (1 x n, the entries' vertices as doubles)
  // and "actor", or the error. Returns the command's status.
  static bool WriteCurRoiReply(ROI* roi, CParametersMap& out);

 private:
  enum class Change { None, Moved, Rebuilt };

  // Looks the mesh up and brings the region in line with it (see above).
  MeshAccess Sync();
  MeshAccess Find() const;
  Change Compare(const CMeshData& mesh) const;
  void TakeCopy(const CMeshData& mesh);
  void Forget();

  bool Append(const MeshAccess& mesh, int vertex, bool anchor);
  bool AppendConnected(const MeshAccess& mesh, int vertex);
  void RemoveLast(const MeshAccess& mesh);
  void RestoreAll(const MeshAccess& mesh);
  int FloodFrom(const MeshAccess& mesh, vtkIdType seedCell);

  MeshLookup m_Lookup;
  int m_iActorID;
  // Triangle copy of the mesh (cell i = triangle i), for paths and fills;
  // null when it could not be made. The counts are the mesh's when the copy
  // was taken.
  vtkSmartPointer<vtkPolyData> m_pPolyData;
  int m_iVertexCount = 0;
  int m_iTriangleCount = 0;
  vtkSmartPointer<CCachedShortestPath> m_pPathFilter;  // bound to m_pPolyData
  std::vector<roiPoint> m_Points;
};
