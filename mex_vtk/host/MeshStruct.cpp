/*
 * Reads a MATLAB mesh structure into mesh records and filter settings, and writes a mesh out as a
 * new structure. Field finds a value, DoubleField or NumberField checks its class before reading
 * it, and the array conversions then check sizes and indices. MeshStructArgument comes first,
 * because MeshFromStruct looks up the two required fields without testing that they exist. The
 * matrix views borrow the host's memory, so they must not outlive the argument.
 */
#include "MeshStruct.h"

#include "MexArgs.h"

#include <algorithm>
#include <string>
#include <utility>

namespace kelvane::mexvtk {

const mxArray* MeshStructArgument(int nrhs, const mxArray* prhs[]) {
  if (nrhs < 1) throw mex::Error("This function should take at least one argument");
  const mxArray* s = prhs[0];
  if (!mxIsStruct(s)) throw mex::Error("The first argument should be a structure");
  // A structure array with no elements also ends here, since Field returns null for it.
  if (!Field(s, "vertices")) throw mex::Error("The first argument should have a field named vertices");
  if (!Field(s, "triangles")) throw mex::Error("The first argument should have a field named triangles");
  return s;
}

const mxArray* Field(const mxArray* s, const char* name) {
  if (mex::numElements(s) == 0) return nullptr;
  return mxGetField(s, 0, name);
}

MatrixView DoubleField(const mxArray* value, const char* name) {
  if (!mex::isRealDouble(value)) throw mex::Error("The field %s must be a real double array", name);
  MatrixView view;
  view.rows = mex::rows(value);
  view.columns = mex::columns(value);
  // An empty array gives a null pointer but keeps its dimensions, so a 3 x 0 matrix still passes a
  // test for 3 rows.
  view.data = mex::numElements(value) > 0 ? mxGetPr(value) : nullptr;
  return view;
}

const double* NumberField(const mxArray* s, const char* name, double* storage) {
  const mxArray* value = Field(s, name);
  // Emptiness is tested before the class, so an empty array of another class counts as absent
  // instead of being refused. It also guarantees that element 0 exists for the read below.
  if (!value || mex::isEmpty(value)) return nullptr;
  if (!mex::isRealDouble(value)) throw mex::Error("The field %s must be a real double number", name);
  *storage = mxGetPr(value)[0];
  // The returned pointer doubles as the "found" flag; on null, storage is left untouched.
  return storage;
}

CMeshData MeshFromStruct(const mxArray* s) {
  const MatrixView vertices = DoubleField(Field(s, "vertices"), "vertices");
  const MatrixView triangles = DoubleField(Field(s, "triangles"), "triangles");
  // Colours and normals are optional; an empty field is as good as none.
  MatrixView colors, normals;
  const mxArray* c = Field(s, "colors");
  const mxArray* n = Field(s, "normals");
  const bool hasColors = c && !mex::isEmpty(c);
  const bool hasNormals = n && !mex::isEmpty(n);
  if (hasColors) colors = DoubleField(c, "colors");
  if (hasNormals) normals = DoubleField(n, "normals");
  // Triangles over no vertex: the vertices are what is missing.
  if (vertices.rows == 3 && vertices.columns == 0 && triangles.rows * triangles.columns > 0)
    throw mex::Error("The field vertices is empty but the field triangles is not");
  std::vector<Vertex> v =
      CreateVerticesFromArrays(vertices, hasColors ? &colors : nullptr, hasNormals ? &normals : nullptr);
  // The vertex count is the index limit, so this has to run before v is moved into CreateMesh.
  std::vector<Triangle> t = CreateTrianglesFromArray(
      triangles, v.size(), "The field triangles must hold 0-based vertex indices below the number of vertices");
  return CreateMesh(std::move(v), std::move(t));
}

CVTKFilter FilterFromStruct(const mxArray* s) {
  CVTKFilter filter;
  const int fields = mxGetNumberOfFields(s);
  for (int k = 0; k < fields; ++k) {
    const char* name = mxGetFieldNameByNumber(s, k);
    // Other fields are skipped before their values are looked at, so only a setting can be refused
    // for not being a real double.
    if (!name || !CVTKFilter::IsSettingName(name)) continue;
    double value = 0;
    // An absent or empty value leaves the filter's default in place.
    if (NumberField(s, name, &value)) filter.SetSetting(name, value);
  }
  return filter;
}

mxArray* NewMeshStruct(const CMeshData& mesh, const CDoubleArray* curvature) {
  const std::size_t n = static_cast<std::size_t>(mesh.GetVertexCount());
  const std::size_t m = static_cast<std::size_t>(mesh.GetTriangleCount());
  // The order of these names fixes the field numbers 0 to 4 used below; a change to one needs a
  // change to the other.
  mxArray* out = curvature ? mex::newStructMatrix(1, 1, {"triangles", "normals", "vertices", "colors", "curvature"})
                           : mex::newStructMatrix(1, 1, {"triangles", "normals", "vertices", "colors"});

  mxArray* triangles = mex::newDoubleMatrix(3, m);
  double* t = mex::doubleData(triangles);
  const MeshTriangle* tri = mesh.GetTriangles();
  for (std::size_t f = 0; f < m; ++f)
    for (int c = 0; c < 3; ++c) *t++ = tri[f].v[c];

  mxArray* normals = mex::newDoubleMatrix(3, n);
  mxArray* vertices = mex::newDoubleMatrix(3, n);
  mxArray* colors = mex::newDoubleMatrix(4, n);
  // Each pointer runs through its matrix column by column, so the values of vertex i start at 3 *
  // i for normals and vertices and at 4 * i for colors.
  double* pn = mex::doubleData(normals);
  double* pv = mex::doubleData(vertices);
  double* pc = mex::doubleData(colors);
  const MeshVertex* vert = mesh.GetVertices();
  for (std::size_t i = 0; i < n; ++i) {
    const MeshVertex& v = vert[i];
    for (int a = 0; a < 3; ++a) {
      *pn++ = v.normal[a];
      *pv++ = v.position[a];
    }
    *pc++ = v.color.r;
    *pc++ = v.color.g;
    *pc++ = v.color.b;
    *pc++ = v.color.a;
  }
  // From here the structure owns the arrays, so they must not be destroyed separately.
  mxSetFieldByNumber(out, 0, 0, triangles);
  mxSetFieldByNumber(out, 0, 1, normals);
  mxSetFieldByNumber(out, 0, 2, vertices);
  mxSetFieldByNumber(out, 0, 3, colors);
  if (curvature) {
    // The row's length comes from the curvature array, not from the mesh, so the caller must pass
    // one value per vertex.
    mxArray* values = mex::newDoubleMatrix(1, static_cast<std::size_t>(curvature->nTotalItems));
    std::copy(curvature->fValues, curvature->fValues + curvature->nTotalItems, mex::doubleData(values));
    mxSetFieldByNumber(out, 0, 4, values);
  }
  return out;
}

}  // namespace kelvane::mexvtk
