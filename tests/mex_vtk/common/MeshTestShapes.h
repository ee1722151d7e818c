// Small meshes and checks shared by the mesh code's tests.
#pragma once

#include "../../server/MeshTestData.h"
#include "CMeshData.h"
#include "MeshArrays.h"
#include "MexError.h"

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace meshshapes {

using kelvane::mexvtk::Triangle;
using kelvane::mexvtk::Vertex;

inline Vertex At(double x, double y, double z, CColor color = {192, 192, 192, 255}) {
  Vertex v;
  v.position[0] = x;
  v.position[1] = y;
  v.position[2] = z;
  v.color = color;
  return v;
}

inline Triangle Tri(unsigned a, unsigned b, unsigned c) {
  Triangle t;
  t.v[0] = a;
  t.v[1] = b;
  t.v[2] = c;
  return t;
}

// A (k + 1) x (k + 1) grid of unit squares in z = 0, two triangles each,
// wound counter-clockwise seen from +z; vertex (i, j) is i + (k + 1) j.
inline std::pair<std::vector<Vertex>, std::vector<Triangle>> Grid(int k, CColor color = {192, 192, 192, 255}) {
  std::vector<Vertex> v;
  std::vector<Triangle> t;
  for (int j = 0; j <= k; ++j)
    for (int i = 0; i <= k; ++i) v.push_back(At(i, j, 0, color));
  const auto id = [k](int i, int j) { return static_cast<unsigned>(i + (k + 1) * j); };
  for (int j = 0; j < k; ++j)
    for (int i = 0; i < k; ++i) {
      t.push_back(Tri(id(i, j), id(i + 1, j), id(i + 1, j + 1)));
      t.push_back(Tri(id(i, j), id(i + 1, j + 1), id(i, j + 1)));
    }
  return {v, t};
}

// The 3-point polygons of a poly data, as the server's tests read them.
using meshtest::Triangles;

// The text of the mex::Error that f() throws; "(no failure)" when it throws none.
template <class F>
std::string Failure(F f) {
  try {
    f();
  } catch (const kelvane::mex::Error& e) {
    return e.what();
  }
  return "(no failure)";
}

// True when every edge lies in exactly two triangles, once in each direction:
// a closed, consistently wound surface.
template <class Tris>
bool IsClosedAndConsistent(const Tris& triangles) {
  std::map<std::pair<long long, long long>, int> directed;
  for (const auto& t : triangles)
    for (int c = 0; c < 3; ++c) ++directed[{static_cast<long long>(t[c]), static_cast<long long>(t[(c + 1) % 3])}];
  if (directed.empty()) return false;
  for (const auto& [edge, count] : directed) {
    const auto back = directed.find({edge.second, edge.first});
    if (count != 1 || back == directed.end() || back->second != 1) return false;
  }
  return true;
}

// Signed volume enclosed by the triangles (positive when they face outward).
template <class Position>
double SignedVolume(const std::vector<std::array<long long, 3>>& triangles, Position position) {
  double volume = 0;
  for (const auto& t : triangles) {
    const auto a = position(t[0]), b = position(t[1]), c = position(t[2]);
    volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
               a[2] * (b[0] * c[1] - b[1] * c[0])) /
              6;
  }
  return volume;
}

// The triangles of a mesh as index triples.
inline std::vector<std::array<long long, 3>> Triples(const CMeshData& mesh) {
  std::vector<std::array<long long, 3>> out;
  for (int t = 0; t < mesh.GetTriangleCount(); ++t) {
    const MeshTriangle& tri = mesh.GetTriangles()[t];
    out.push_back({tri.v[0], tri.v[1], tri.v[2]});
  }
  return out;
}

}  // namespace meshshapes
