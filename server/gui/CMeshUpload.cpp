// The commands that upload a client's mesh, change it in place, or colour
// the vertices inside a region of interest read from a file.
//
// Arrays come in the client's column order: a 3 x N array holds one point per
// column. Every request is checked whole before anything changes, so a
// refused request leaves the mesh as it was.
#include "CMesh.h"

#include "CDoubleArray.h"
#include "CParametersMap.h"
#include "CROI.h"
#include "NumberConversion.h"

#include <cmath>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

// A 2-dimensional rows x columns array with values.
bool IsMatrix(const CDoubleArray* a, int rows, int columns) {
  return a && a->nDimensions == 2 && a->nSizes[0] == rows && a->nSizes[1] == columns && columns > 0 && a->fValues;
}

// Every colour value has an integer part (truncated toward zero, kept
// modulo 256); NaN, infinities and values beyond the int range have none.
bool ValidColorValues(const CDoubleArray& colors) {
  unsigned char byte = 0;
  for (int i = 0; i < colors.nTotalItems; ++i)
    if (!kelvane::TruncateToColorByte(colors.fValues[i], &byte)) return false;
  return true;
}

// A triangle value is a vertex index: value + 0.5 truncated toward zero,
// which must name one of the n vertices. Negative and non-finite values are
// refused rather than rounded into range.
bool TriangleIndex(double value, int n, std::uint32_t* index) {
  if (!std::isfinite(value) || value < 0) return false;
  const double rounded = std::trunc(value + 0.5);
  if (rounded >= n) return false;
  *index = static_cast<std::uint32_t>(rounded);
  return true;
}

bool ValidTriangleValues(const CDoubleArray& triangles, int n) {
  std::uint32_t index = 0;
  for (int i = 0; i < triangles.nTotalItems; ++i)
    if (!TriangleIndex(triangles.fValues[i], n, &index)) return false;
  return true;
}

void CopyColumn(const double* column, double* out) {
  out[0] = column[0];
  out[1] = column[1];
  out[2] = column[2];
}

void CopyColor(const double* column, CColor* out) {
  unsigned char c[4] = {0, 0, 0, 0};
  for (int k = 0; k < 4; ++k) kelvane::TruncateToColorByte(column[k], &c[k]);  // checked beforehand
  *out = CColor{c[0], c[1], c[2], c[3]};
}

}  // namespace

bool CMesh::CommandSetMesh(CParametersMap& in, CParametersMap& out) {
  const CDoubleArray* vertices = in.GetArray("vertices");
  const CDoubleArray* triangles = in.GetArray("triangles");
  const CDoubleArray* normals = in.GetArray("normals");
  const CDoubleArray* colors = in.GetArray("colors");
  if (!vertices || !triangles) {
    out.AppendString("error", "Required parameter missing");
    return false;
  }
  const int n = vertices->nDimensions == 2 ? vertices->nSizes[1] : 0;
  const bool sizesValid = IsMatrix(vertices, 3, n) && (!normals || IsMatrix(normals, 3, n)) &&
                          (!colors || IsMatrix(colors, 4, n)) && triangles->nDimensions == 2 &&
                          IsMatrix(triangles, 3, triangles->nSizes[1]);
  if (!sizesValid) {
    out.AppendString("error", "One or more arrays have invalid size");
    return false;
  }
  // Values are checked before the old mesh is released: an index that names
  // no vertex must never reach drawing, saving or VTK.
  if (!ValidTriangleValues(*triangles, n)) {
    out.AppendString("error", "Triangle index out of range");
    return false;
  }
  if (colors && !ValidColorValues(*colors)) {
    out.AppendString("error", "Invalid 'colors' values");
    return false;
  }

  // The old mesh goes first, so that both never need memory at once.
  Destroy();
  const int m = triangles->nSizes[1];
  try {
    std::vector<MeshVertex> newVertices(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      MeshVertex& v = newVertices[static_cast<std::size_t>(i)];
      CopyColumn(vertices->fValues + 3LL * i, v.position);
      if (normals) CopyColumn(normals->fValues + 3LL * i, v.normal);
      v.color = CColor{255, 255, 255, 255};
      if (colors) CopyColor(colors->fValues + 4LL * i, &v.color);
    }
    std::vector<MeshTriangle> newTriangles(static_cast<std::size_t>(m));
    for (int j = 0; j < m; ++j)
      for (int k = 0; k < 3; ++k) TriangleIndex(triangles->fValues[3LL * j + k], n, &newTriangles[j].v[k]);
    std::string error;
    if (!ReplaceMesh(std::move(newVertices), std::move(newTriangles), &error)) {
      out.AppendString("error", error);
      return false;
    }
  } catch (const std::bad_alloc&) {
    Destroy();
    out.AppendString("error", "Memory error");
    return false;
  }
  // A failure here leaves zero normals; the mesh itself is in place.
  if (!normals) BuildNormalsViaVTK(out);
  return true;
}

bool CMesh::CommandModifyMesh(CParametersMap& in, CParametersMap& out) {
  const CDoubleArray* vertices = in.GetArray("vertices");
  const CDoubleArray* normals = in.GetArray("normals");
  const CDoubleArray* colors = in.GetArray("colors");
  if (!vertices && !normals && !colors) {
    out.AppendString("error", "No modification requested");
    return false;
  }
  const int n = GetVertexCount();
  if ((vertices && !IsMatrix(vertices, 3, n)) || (normals && !IsMatrix(normals, 3, n)) ||
      (colors && !IsMatrix(colors, 4, n))) {
    out.AppendString("error", "One or more of arrays have invalid size");
    return false;
  }
  if (colors && !ValidColorValues(*colors)) {
    out.AppendString("error", "Invalid 'colors' values");
    return false;
  }

  MeshVertex* v = GetVertices();
  if (vertices)
    for (int i = 0; i < n; ++i) CopyColumn(vertices->fValues + 3LL * i, v[i].position);
  if (normals)
    for (int i = 0; i < n; ++i) CopyColumn(normals->fValues + 3LL * i, v[i].normal);
  if (colors)
    for (int i = 0; i < n; ++i) CopyColor(colors->fValues + 4LL * i, &v[i].color);
  if (vertices && !normals) BuildNormalsViaVTK(out);
  // A transparent mesh is drawn from the render buffer's own copy of its
  // positions and normals: have it transformed again.
  if (vertices || normals) VerticesChanged();
  return true;
}

bool CMesh::CommandApplyROI(CParametersMap& in, CParametersMap& out) {
  std::string filename;
  if (!in.GetString("filename", &filename)) {
    out.AppendString("error", "'filename' required");
    return false;
  }
  CROI roi;
  if (!roi.Load(filename)) {
    out.AppendString("error", "Failed to load file");
    return false;
  }
  double mix = 1.0;
  if (!kelvane::ClampMixFactor(in.GetFloat("mix_factor", 1.0), &mix)) {
    out.AppendString("error", "Invalid 'mix_factor'");
    return false;
  }
  int alpha = 0;
  const bool setAlpha = in.GetInt("alpha", &alpha);

  MeshVertex* v = GetVertices();
  for (int i = 0; i < GetVertexCount(); ++i) {
    const double* p = v[i].position;
    if (!roi.PointInROI(p[0], p[1], p[2])) continue;
    CColor& c = v[i].color;
    c.r = kelvane::BlendColorChannel(c.r, roi.GetColor(0), mix);
    c.g = kelvane::BlendColorChannel(c.g, roi.GetColor(1), mix);
    c.b = kelvane::BlendColorChannel(c.b, roi.GetColor(2), mix);
    if (setAlpha) c.a = static_cast<unsigned char>(alpha);  // modulo 256
  }
  return true;
}
