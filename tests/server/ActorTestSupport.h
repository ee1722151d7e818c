// Small fixtures for the actor, mesh and render buffer tests: arrays, an
// actor that draws nothing, and meshes built from plain coordinates.
#pragma once

#include "CActor.h"
#include "CDoubleArray.h"
#include "CMeshData.h"
#include "CParametersMap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace actortest {

inline std::unique_ptr<CDoubleArray> Array1(const std::vector<double>& values) {
  auto a = std::make_unique<CDoubleArray>();
  a->Create(1, static_cast<int>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) a->SetAtAbsoluteIndex(values[i], static_cast<int>(i));
  return a;
}

inline std::unique_ptr<CDoubleArray> Array2(int rows, int columns, const std::vector<double>& values) {
  auto a = std::make_unique<CDoubleArray>();
  a->Create(2, rows, columns);
  for (size_t i = 0; i < values.size(); ++i) a->SetAtAbsoluteIndex(values[i], static_cast<int>(i));
  return a;
}

inline std::vector<double> Values(const CDoubleArray* a) {
  if (!a) return {};
  return std::vector<double>(a->fValues, a->fValues + a->nTotalItems);
}

inline std::string Error(const CParametersMap& out) {
  std::string e;
  out.GetString("error", &e);
  return e;
}

// An actor with nothing to draw.
class TestActor : public CActor {
 public:
  using CActor::CActor;
  void Render() override {}
  const char* GetClassName() const override { return "test"; }
};

inline MeshVertex Vertex(double x, double y, double z, CColor c = {100, 100, 100, 255}) {
  MeshVertex v;
  v.position[0] = x;
  v.position[1] = y;
  v.position[2] = z;
  v.normal[2] = 1;
  v.color = c;
  return v;
}

inline MeshTriangle Triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  MeshTriangle t;
  t.v[0] = a;
  t.v[1] = b;
  t.v[2] = c;
  return t;
}

// A mesh of `nVertices` vertices along x (vertex i at (i, 0, 0)) and
// `nTriangles` triangles (i, i+1, i+2 modulo the count).
inline CMeshData StripMesh(int nVertices, int nTriangles) {
  std::vector<MeshVertex> v;
  for (int i = 0; i < nVertices; ++i) v.push_back(Vertex(i, 0, 0));
  std::vector<MeshTriangle> t;
  for (int i = 0; i < nTriangles; ++i)
    t.push_back(Triangle(i % nVertices, (i + 1) % nVertices, (i + 2) % nVertices));
  CMeshData mesh;
  std::string error;
  mesh.Assign(std::move(v), std::move(t), &error);
  return mesh;
}

}  // namespace actortest
