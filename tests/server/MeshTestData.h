// Small fixtures shared by the mesh building tests: voxel arrays, Ostrel class
// and gray files, and read-outs of VTK poly data.
#pragma once

#include "ByteOrder.h"
#include "CDoubleArray.h"
#include "CParametersMap.h"

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace meshtest {

// Takes over the one reference a function returned with a new poly data.
inline vtkSmartPointer<vtkPolyData> Adopt(vtkPolyData* data) { return vtk::TakeSmartPointer(data); }

// A nx x ny x nz "voxels" array with the voxels for which inside(i, j, k) holds set to 1.
inline std::unique_ptr<CDoubleArray> Voxels(int nx, int ny, int nz,
                                            const std::function<bool(int, int, int)>& inside) {
  auto a = std::make_unique<CDoubleArray>();
  a->Create(3, nx, ny, nz);
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) a->SetValue(inside(i, j, k) ? 1.0 : 0.0, i, j, k);
  return a;
}

inline std::unique_ptr<CDoubleArray> Values(int d1, int d2, const std::vector<double>& values) {
  auto a = std::make_unique<CDoubleArray>();
  if (d2 > 0)
    a->Create(2, d1, d2);
  else
    a->Create(1, d1);
  for (size_t i = 0; i < values.size(); ++i) a->SetAtAbsoluteIndex(values[i], static_cast<int>(i));
  return a;
}

using Triangle = std::array<vtkIdType, 3>;

inline std::vector<Triangle> Triangles(vtkPolyData* data) {
  std::vector<Triangle> out;
  auto it = vtk::TakeSmartPointer(data->GetPolys()->NewIterator());
  for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell()) {
    vtkIdType n = 0;
    const vtkIdType* ids = nullptr;
    it->GetCurrentCell(n, ids);
    if (n == 3) out.push_back({ids[0], ids[1], ids[2]});
  }
  return out;
}

inline std::array<double, 3> Point(vtkPolyData* data, vtkIdType id) {
  std::array<double, 3> p{};
  data->GetPoint(id, p.data());
  return p;
}

// Unnormalised normal (b - a) x (c - a) of a triangle.
inline std::array<double, 3> FaceNormal(vtkPolyData* data, const Triangle& t) {
  const auto a = Point(data, t[0]), b = Point(data, t[1]), c = Point(data, t[2]);
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

// Fields of a class-file header, in the file's key order.
struct ClassFields {
  long long version = 2, minor = 1;
  long long voi_xmin = 0, voi_xmax = 0, voi_ymin = 0, voi_ymax = 0, voi_zmin = 0, voi_zmax = 0;
  long long xsize = 0, ysize = 0, zsize = 0;
  long long csf_mean = 60, gray_mean = 120, white_mean = 200, stdev = 10;
  std::string confidence = "0.75";
  long long smoothness = 3;
};

inline std::string ClassHeaderText(const ClassFields& f) {
  auto kv = [](const char* k, const std::string& v) { return std::string(k) + "=" + v + "\n"; };
  auto n = [](long long v) { return std::to_string(v); };
  return kv("version", n(f.version)) + kv("minor", n(f.minor)) + kv("voi_xmin", n(f.voi_xmin)) +
         kv("voi_xmax", n(f.voi_xmax)) + kv("voi_ymin", n(f.voi_ymin)) + kv("voi_ymax", n(f.voi_ymax)) +
         kv("voi_zmin", n(f.voi_zmin)) + kv("voi_zmax", n(f.voi_zmax)) + kv("xsize", n(f.xsize)) +
         kv("ysize", n(f.ysize)) + kv("zsize", n(f.zsize)) + kv("csf_mean", n(f.csf_mean)) +
         kv("gray_mean", n(f.gray_mean)) + kv("white_mean", n(f.white_mean)) + kv("stdev", n(f.stdev)) +
         kv("confidence", f.confidence) + kv("smoothness", n(f.smoothness));
}

// A whole class file: the header, then xsize*ysize*zsize voxel bytes from
// voxel(x, y, z), x fastest.
inline std::vector<unsigned char> ClassFile(const ClassFields& f,
                                            const std::function<unsigned char(int, int, int)>& voxel) {
  const std::string header = ClassHeaderText(f);
  std::vector<unsigned char> bytes(header.begin(), header.end());
  for (long long z = 0; z < f.zsize; ++z)
    for (long long y = 0; y < f.ysize; ++y)
      for (long long x = 0; x < f.xsize; ++x)
        bytes.push_back(voxel(static_cast<int>(x), static_cast<int>(y), static_cast<int>(z)));
  return bytes;
}

// A gray file: big-endian sizes, node count, one unused integer, then the nodes.
inline std::vector<unsigned char> GrayFile(std::int32_t sx, std::int32_t sy, std::int32_t sz, std::int32_t count,
                                           const std::vector<std::array<std::int32_t, 3>>& nodes) {
  kelvane::ByteWriter w(kelvane::Endian::Big);
  w.put(sx);
  w.put(sy);
  w.put(sz);
  w.put(count);
  w.put(std::int32_t(0));
  for (const auto& n : nodes) {
    w.put(n[0]);
    w.put(n[1]);
    w.put(n[2]);
    w.put(std::int32_t(7));
    w.put(std::int32_t(8));
    w.put(std::int32_t(9));
  }
  return w.bytes();
}

}  // namespace meshtest
