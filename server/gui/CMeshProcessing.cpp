// The commands that build, load or filter a mesh's geometry: surfaces from a
// client's voxels or the segmentation tool's files, smoothing, decimation,
// tubes, curvature colouring and the two test shapes.
//
// Every VTK object made here is owned by a guard, so that each command frees
// what it made on every path, failures included.
#include "CMesh.h"

#include "BuildMesh.h"
#include "CDoubleArray.h"
#include "CGrayVolume.h"
#include "CParametersMap.h"
#include "CVTKFilter.h"
#include "MeshCurvature.h"
#include "MeshShapes.h"
#include "NumberConversion.h"
#include "TubeBuilder.h"

#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

// Owns one reference to a poly data that the filters may replace in place.
class PolyDataGuard {
 public:
  explicit PolyDataGuard(vtkPolyData* data) : m_data(data) {}
  ~PolyDataGuard() {
    if (m_data) m_data->Delete();
  }
  PolyDataGuard(const PolyDataGuard&) = delete;
  PolyDataGuard& operator=(const PolyDataGuard&) = delete;
  vtkPolyData*& get() { return m_data; }
  explicit operator bool() const { return m_data != nullptr; }

 private:
  vtkPolyData* m_data;
};

bool IsOn(const CParametersMap& in, const char* name, int defaultValue) { return in.GetInt(name, defaultValue) != 0; }

}  // namespace

// ---------------------------------------------------------------- surfaces from volumes

bool CMesh::CommandBuildMesh(CParametersMap& in, CParametersMap& out) {
  vtkPolyData* surface = nullptr;
  {
    CGrayVolume volume;
    if (!volume.CreateFromArray(in, out)) return false;  // the old mesh stays
    surface = volume.BuildMesh();
  }  // the volume is no longer needed: give its memory back before filtering
  PolyDataGuard data(surface);
  if (!data) {
    out.AppendString("error", "CGrayVolume::BuildMesh failed");
    return false;
  }
  Destroy();
  kelvane::RunSurfacePipeline(data.get(), in);
  if (!CreateFromVtkPolyData(data.get(), out)) {
    out.AppendString("error", "Cannot convert VTK data");
    return false;
  }
  return true;
}

namespace {

enum class SegmentationFile { Class, Gray };

// "open_class" and "open_gray" release the old mesh before loading, so any
// failure leaves the actor empty.
bool OpenSegmentation(CMesh& mesh, SegmentationFile kind, CParametersMap& in, CParametersMap& out) {
  std::string filename;
  if (!in.GetString("filename", &filename)) {
    out.AppendString("error", "No filename specified");
    return false;
  }
  mesh.Destroy();
  vtkPolyData* surface = nullptr;
  {
    CGrayVolume volume;
    const bool loaded =
        kind == SegmentationFile::Class ? volume.LoadClass(filename, in, out) : volume.LoadGray(filename, out);
    if (!loaded) {
      out.AppendString("error", "Failed to load file");
      return false;
    }
    surface = volume.BuildMesh();
  }
  PolyDataGuard data(surface);
  if (!data) {
    out.AppendString("error", "Failed to build vtk mesh");
    return false;
  }
  kelvane::RunSurfacePipeline(data.get(), in);
  return mesh.CreateFromVtkPolyData(data.get(), out);
}

}  // namespace

bool CMesh::CommandOpenClass(CParametersMap& in, CParametersMap& out) {
  return OpenSegmentation(*this, SegmentationFile::Class, in, out);
}

bool CMesh::CommandOpenGray(CParametersMap& in, CParametersMap& out) {
  return OpenSegmentation(*this, SegmentationFile::Gray, in, out);
}

// ---------------------------------------------------------------- filters on the mesh itself

namespace {

using FilterFunction = bool (*)(vtkPolyData*&, CParametersMap&);

// "smooth" and "decimate": the mesh goes through VTK and back. A filter that
// cannot run leaves the mesh as it was; a failed conversion leaves it empty.
// The VTK copy carries RGB only, so every vertex comes back with alpha 255.
bool FilterMesh(CMesh& mesh, FilterFunction filter, const char* failure, CParametersMap& in,
                       CParametersMap& out) {
  PolyDataGuard data(mesh.BuildVtkPolyDataTriangles());
  if (!data) {
    out.AppendString("error", "Failed to convert to vtk mesh");
    return false;
  }
  if (!filter(data.get(), in)) {
    out.AppendString("error", failure);
    return false;
  }
  CVTKFilter::BuildNormals(data.get(), in);
  mesh.Destroy();
  if (!mesh.CreateFromVtkPolyData(data.get(), out)) {
    out.AppendString("error", "Failed to convert vtk mesh");
    return false;
  }
  return true;
}

}  // namespace

bool CMesh::CommandSmooth(CParametersMap& in, CParametersMap& out) {
  return FilterMesh(*this, &CVTKFilter::Smooth, "Smooth failed", in, out);
}

bool CMesh::CommandDecimate(CParametersMap& in, CParametersMap& out) {
  return FilterMesh(*this, &CVTKFilter::DecimatePolyData, "Decimate failed", in, out);
}

bool CMesh::BuildNormalsViaVTK(CParametersMap& out) {
  PolyDataGuard data(BuildVtkPolyDataTriangles());
  if (!data) {
    out.SetString("warning", "Cannot create VTK data to compute normals");
    return false;
  }
  CParametersMap settings;
  if (!CVTKFilter::BuildNormals(data.get(), settings)) {
    out.SetString("warning", "Failed to build normals");
    return false;
  }
  vtkDataArray* normals = data.get()->GetPointData() ? data.get()->GetPointData()->GetNormals() : nullptr;
  if (!normals || normals->GetNumberOfComponents() != 3 || normals->GetNumberOfTuples() != GetVertexCount()) {
    out.SetString("warning", "Normals have not been created - invalid vtkDataArray size");
    return false;
  }
  MeshVertex* vertices = GetVertices();
  for (int i = 0; i < GetVertexCount(); ++i) normals->GetTuple(i, vertices[i].normal);
  // A transparent mesh keeps its normals in the render buffer too.
  VerticesChanged();
  return true;
}

// ---------------------------------------------------------------- tubes

bool CMesh::CommandTube(CParametersMap& in, CParametersMap& out) {
  const CDoubleArray* points = in.GetArray("points");
  if (!points) {
    out.AppendString("error", "No points given");
    return false;
  }
  if (points->nDimensions != 2 || points->nSizes[0] != 3) {
    out.AppendString("error", "Invalid points array- must be 3xN");
    return false;
  }
  kelvane::TubeSettings settings;
  settings.radius = in.GetFloat("radius", 1.0);
  settings.sides = in.GetInt("sides", 6);
  settings.cap = IsOn(in, "cap", 1);

  std::string error;
  PolyDataGuard data(kelvane::BuildTubePolyData(*points, settings, &error));
  if (!data) {
    out.AppendString("error", error);  // refused before anything changed: the old mesh stays
    return false;
  }
  if (!CreateFromVtkPolyData(data.get(), out)) return false;

  const CDoubleArray* color = in.GetArray("color");
  if (color && color->nTotalItems == 4 && color->fValues) {
    CColor c = CMesh::cDefaultColor;
    // A component that is no number, or too large for an int, keeps the grey.
    kelvane::TruncateToColorByte(color->fValues[0], &c.r);
    kelvane::TruncateToColorByte(color->fValues[1], &c.g);
    kelvane::TruncateToColorByte(color->fValues[2], &c.b);
    kelvane::TruncateToColorByte(color->fValues[3], &c.a);
    MeshVertex* vertices = GetVertices();
    for (int i = 0; i < GetVertexCount(); ++i) vertices[i].color = c;
  }
  return true;
}

// ---------------------------------------------------------------- curvature

bool CMesh::CommandCurvatures(CParametersMap& in, CParametersMap& out) {
  const bool modulate = IsOn(in, "modulate_color", 1);
  const bool getValues = IsOn(in, "get_values", 0);
  const double depth = in.GetFloat("mod_depth", 0.5);
  if (!modulate && !getValues) {
    out.AppendString("error", "No action requested");
    return false;
  }
  std::unique_ptr<CDoubleArray> values;
  {
    PolyDataGuard data(BuildVtkPolyDataTriangles());
    if (!data) {
      out.AppendString("error", "Cannot convert mesh to VTK data structures");
      return false;
    }
    CVTKFilter::BuildNormals(data.get(), in);  // keeps the points as they are
    values = GetOstrelCurvature(data.get());
  }
  if (!values) {
    out.AppendString("error", "Error calculating curvatures");
    return false;
  }
  if (values->nTotalItems != GetVertexCount()) {
    out.AppendString("error", "Invalid curvature values count");
    return false;
  }
  if (modulate) {
    MeshVertex* vertices = GetVertices();
    for (int i = 0; i < GetVertexCount(); ++i) {
      unsigned char rgb[3] = {vertices[i].color.r, vertices[i].color.g, vertices[i].color.b};
      ModulateColorByCurvature(rgb, values->fValues[i], depth);
      vertices[i].color.r = rgb[0];
      vertices[i].color.g = rgb[1];
      vertices[i].color.b = rgb[2];
    }
  }
  if (getValues) out.SetArray("values", std::move(values));
  return true;
}

// ---------------------------------------------------------------- test shapes

namespace {

bool ShapeToMesh(CMesh& mesh, const kelvane::ShapeMesh& shape, CParametersMap& out) {
  try {
    std::vector<MeshVertex> vertices(shape.vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
      const kelvane::ShapeVertex& s = shape.vertices[i];
      for (int a = 0; a < 3; ++a) {
        vertices[i].position[a] = s.position[a];
        vertices[i].normal[a] = s.normal[a];
      }
      vertices[i].color = CColor{s.color[0], s.color[1], s.color[2], s.color[3]};
    }
    std::vector<MeshTriangle> triangles(shape.triangles.size());
    for (size_t t = 0; t < triangles.size(); ++t)
      for (int c = 0; c < 3; ++c) triangles[t].v[c] = shape.triangles[t][c];
    std::string error;
    if (!mesh.ReplaceMesh(std::move(vertices), std::move(triangles), &error)) {
      out.AppendString("error", error);
      return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    out.AppendString("error", "Not enough memory");
    return false;
  }
}

}  // namespace

bool CMesh::CommandGrid(CParametersMap&, CParametersMap& out) {
  Destroy();
  return ShapeToMesh(*this, kelvane::MakeGridShape(), out);
}

bool CMesh::CommandCube(CParametersMap&, CParametersMap& out) {
  Destroy();
  return ShapeToMesh(*this, kelvane::MakeCubeShape(), out);
}
