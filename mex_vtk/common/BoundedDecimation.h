// Decimation of a triangle mesh vertex by vertex within a distance bound, as
// the older vtkDecimate decided it: a vertex goes when its removal keeps the
// surface within the current error, the others stay, and the error rises
// round after round. A vertex is removed by collapsing it onto one of its
// neighbours, so every vertex of the result is a vertex of the input; every
// vertex removed is kept within the bound of the face that now covers it
// (each face carries the removed vertices it covers, and a collapse is taken
// only when all of them, re-measured against the faces that replace theirs,
// stay within the bound). Hence every vertex of either mesh lies within the
// bound of the other's surface. As the older filter measured it, a vertex
// also stays when it lies further than the bound from the average plane of
// its faces (from the line of its feature edge or boundary): a crease that
// no feature angle marks (a chamfer's edge) keeps its vertices, so that
// smoothing afterwards finds them.
//
// Topology is kept: a collapse must pass the link condition, must not make
// a face twice, turn a face by more than the feature angle or leave a face
// of no area. Vertices on a feature edge (faces meeting at more than the
// feature angle) or on the mesh's boundary move only along that edge or
// boundary; corners (other numbers of such edges) and vertices whose faces
// do not form one fan stay.
#pragma once

#include <vtkSmartPointer.h>
#include <vtkType.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class vtkPolyData;

namespace kelvane::mexvtk {

class BoundedDecimation {
 public:
  // The triangles of `mesh`, which must outlive this object; featureAngle in
  // degrees. A mesh of other cells too (or none), with a polygon that is not
  // a triangle or a point that is not finite is not decimated: Usable() is
  // false.
  BoundedDecimation(vtkPolyData* mesh, double featureAngle);

  bool Usable() const { return m_usable; }
  std::size_t Faces() const { return m_aliveFaces; }

  // Rounds of rising error: in each, vertices are removed (the least error
  // first) while a removal keeps every vertex of the input within that
  // round's bound of the surface, until no more than `targetFaces` faces
  // remain.
  void Run(const std::vector<double>& bounds, std::size_t targetFaces);

  // The mesh as decimated: the input's points that the remaining faces use
  // (in ascending order, point data following) and those faces.
  vtkSmartPointer<vtkPolyData> Result() const;

 private:
  using Id = vtkIdType;
  using Vec = std::array<double, 3>;
  struct Candidate {
    double cost;  // the largest distance of an affected input vertex; infinite: none
    Id target;
  };

  // v's best collapse (onto `only` alone when that is given) whose cost is
  // within `limit`; infinite cost when there is none. With `ownOnly`, only
  // v's own measure (a lower bound of the cost), target -1.
  Candidate Evaluate(Id v, double limit, Id only = -1, bool ownOnly = false) const;
  void Collapse(Id v, Id u);
  void Push(Id v, double limit);
  bool FanIsDisk(Id v) const;

  vtkPolyData* m_mesh;
  double m_cosFeature;
  bool m_usable = false;
  std::vector<Vec> m_points;
  std::vector<std::array<Id, 3>> m_faces;
  std::vector<char> m_faceAlive;
  std::size_t m_aliveFaces = 0;
  std::vector<std::vector<Id>> m_vertexFaces;  // the live faces of each vertex
  std::vector<std::vector<Id>> m_hosted;        // the removed input vertices each face covers
  std::vector<char> m_removed;
  std::vector<char> m_fixed;  // never removed, never a collapse's target
  std::vector<std::uint32_t> m_version;

  struct Entry {
    double cost;
    Id vertex;
    Id target;  // -1: cost is a lower bound, not yet measured in full
    std::uint32_t version;
    bool operator>(const Entry& o) const { return cost != o.cost ? cost > o.cost : vertex > o.vertex; }
  };
  std::vector<Entry> m_heap;  // a min-heap (std::push_heap with greater)
  double m_limit = 0;         // the largest bound asked for so far
};

// The squared distance from p to the triangle (a, b, c).
double PointTriangleDistance2(const double p[3], const double a[3], const double b[3], const double c[3]);

}  // namespace kelvane::mexvtk
