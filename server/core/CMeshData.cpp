/*
 * Holds a mesh as a vector of vertex records and a vector of index triples, and carries out the
 * commands that recolour it, report it as arrays, save it or convert it to and from VTK. Commands
 * read their arguments from one CParametersMap and put reply arrays and "error" messages into
 * another, so a true return can still come with a message. Assign and CreateFromVtkPolyData are
 * the two ways in for triangles, and both check the indices before storing them. The matrices read
 * and written here lie column by column, one column per vertex, triangle, point or colour.
 */
#include "CMeshData.h"

#include "CDoubleArray.h"
#include "CParametersMap.h"
#include "KsmFile.h"
#include "NumberConversion.h"

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkIdTypeArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <unordered_map>


namespace {

// A position with each coordinate truncated toward zero, the key under which
// "paint" matches vertices with coordinate columns. Kept as doubles: equal to
// the integer truncation wherever that is defined, and defined everywhere else.
struct TruncatedPoint {
  double c[3];
  bool operator==(const TruncatedPoint& o) const { return c[0] == o.c[0] && c[1] == o.c[1] && c[2] == o.c[2]; }
};

struct TruncatedPointHash {
  std::size_t operator()(const TruncatedPoint& p) const {
    std::size_t h = 0;
    // Multiplying before each mix makes the order of the coordinates count, so (1, 2, 3) and (3,
    // 2, 1) usually land in different buckets.
    for (double v : p.c) h = h * 1000003u ^ std::hash<double>()(v);
    return h;
  }
};

// False for a point with a NaN coordinate, which matches nothing.
bool Truncate(const double in[3], TruncatedPoint* out) {
  for (int k = 0; k < 3; ++k) {
    if (std::isnan(in[k])) return false;
    // The point (-0.7, 1.9, 2) becomes the key (0, 1, 2), the same as (0.3, 1, 2.5). Truncation
    // toward zero makes the cell around 0 two units wide: -0.9 and 0.9 match each other.
    out->c[k] = std::trunc(in[k]) + 0.0;  // + 0.0 turns -0 into 0
  }
  return true;
}

// Turns both a refused Create and an exhausted heap into null, so that callers have a single
// failure to test.
std::unique_ptr<CDoubleArray> NewMatrix(int rows, int columns) {
  try {
    auto a = std::make_unique<CDoubleArray>();
    if (!a->Create(2, rows, columns)) return nullptr;
    return a;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Copies n 3-component tuples of `source` into the given member of each
// vertex; straight from the values of double and float arrays.
void CopyTuples(vtkDataArray* source, vtkIdType n, MeshVertex* vertices, double (MeshVertex::*member)[3]) {
  // The raw pointers are not bounds checked: the source must have 3 components and at least n
  // tuples. Other array types take the slower GetTuple path, which converts each value to double.
  if (auto* d = vtkDoubleArray::FastDownCast(source)) {
    const double* p = d->GetPointer(0);
    for (vtkIdType i = 0; i < n; ++i, p += 3) std::copy(p, p + 3, vertices[i].*member);
  } else if (auto* f = vtkFloatArray::FastDownCast(source)) {
    const float* p = f->GetPointer(0);
    for (vtkIdType i = 0; i < n; ++i, p += 3) std::copy(p, p + 3, vertices[i].*member);
  } else {
    for (vtkIdType i = 0; i < n; ++i) source->GetTuple(i, vertices[i].*member);
  }
}

// The emptied storage of `records` when its capacity suits `count` records
// (no less, and not more than twice as many), else a new empty vector with
// room for them.
template <class Record>
std::vector<Record> TakeStorage(std::vector<Record>& records, std::size_t count) {
  std::vector<Record> storage;
  // For 100 records a capacity from 100 to 201 is reused, since 201 / 2 is 100 in integer
  // division; smaller or larger storage stays with `records` for the caller to free.
  if (records.capacity() >= count && records.capacity() / 2 <= count) {
    // The swap leaves `records` empty, and clear() drops the old elements but keeps the capacity,
    // so filling up to `count` records needs no further allocation.
    storage.swap(records);
    storage.clear();
  } else {
    storage.reserve(count);
  }
  return storage;
}

// Appends the 3-point cells of a cell array to `triangles`, in order, straight
// from its storage (whichever integer width it uses); false when an id is not
// below n.
struct CollectTriangles {
  // A template because vtkCellArray::Visit passes a state object whose type depends on the integer
  // width in use.
  template <typename CellState>
  bool operator()(CellState& state, vtkIdType n, std::vector<MeshTriangle>& triangles) const {
    const vtkIdType cells = state.GetNumberOfCells();
    if (cells == 0) return true;
    // There is one more offset than there are cells, and cell c owns the ids from offsets[c] up to
    // offsets[c + 1]. With offsets 0, 3, 7 the first cell is a triangle and the second a quad.
    const auto* offsets = state.GetOffsets()->GetPointer(0);
    const auto* ids = state.GetConnectivity()->GetPointer(0);
    for (vtkIdType c = 0; c < cells; ++c) {
      // The ids of a skipped cell are not looked at, so a bad id in a quad does not refuse the
      // mesh.
      if (offsets[c + 1] - offsets[c] != 3) continue;
      const auto* p = ids + offsets[c];
      MeshTriangle t;
      for (int k = 0; k < 3; ++k) {
        // Must come before the cast: a negative id would turn into a large unsigned index. The
        // caller keeps n within the int range, so an id that passes fits 32 bits.
        if (p[k] < 0 || p[k] >= n) return false;
        t.v[k] = static_cast<std::uint32_t>(p[k]);
      }
      triangles.push_back(t);
    }
    return true;
  }
};

// Only NaN is refused; infinite values pass, and so does an empty range.
bool AllNumbers(const double* values, long long n) {
  for (long long i = 0; i < n; ++i)
    if (std::isnan(values[i])) return false;
  return true;
}

}  // namespace

void CMeshData::Release() {
  // clear() would keep the capacity. Swapping with a temporary hands it the old storage, which is
  // freed at the end of the statement.
  std::vector<MeshVertex>().swap(m_Vertices);
  std::vector<MeshTriangle>().swap(m_Triangles);
}

bool CMeshData::Assign(std::vector<MeshVertex> vertices, std::vector<MeshTriangle> triangles, std::string* error) {
  // Tested before the count is narrowed to 32 bits below; a larger count would wrap and make the
  // index check meaningless.
  if (vertices.size() > static_cast<std::size_t>(INT_MAX) || triangles.size() > static_cast<std::size_t>(INT_MAX)) {
    if (error) *error = "Mesh is too large";
    return false;
  }
  const auto n = static_cast<std::uint32_t>(vertices.size());
  for (const MeshTriangle& t : triangles) {
    for (std::uint32_t v : t.v) {
      if (v >= n) {
        if (error) *error = "Triangle index out of range";
        return false;
      }
    }
  }
  // Whatever the caller left in the padding, stored vertices carry zeros there.
  for (MeshVertex& v : vertices) v.padding[0] = v.padding[1] = v.padding[2] = v.padding[3] = 0;
  // The members change only after the last check, which is what keeps the old mesh intact on a
  // false return.
  m_Vertices = std::move(vertices);
  m_Triangles = std::move(triangles);
  return true;
}

void CMeshData::FindBounds(double bounds[6]) const { kelvane::FindMeshBounds(GetVertices(), GetVertexCount(), bounds); }

// Compares squared distances, which order the vertices as the true distances do and need no square
// root.
int CMeshData::FindClosestVertex(const CVector& point) const {
  int best = -1;
  double bestDistance = 0;
  for (int i = 0; i < GetVertexCount(); ++i) {
    const double* p = m_Vertices[i].position;
    const double dx = p[0] - point.x, dy = p[1] - point.y, dz = p[2] - point.z;
    const double d = dx * dx + dy * dy + dz * dz;
    // Without this skip a NaN distance on the first vertex would be taken as best and then never
    // beaten, because every comparison with NaN is false.
    if (std::isnan(d)) continue;
    // The strict comparison keeps the earlier vertex when two are equally near.
    if (best < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

int CMeshData::FindPointInArray(const CDoubleArray* coords, const double point[3]) {
  if (!coords || coords->nDimensions != 2 || coords->nSizes[0] != 3 || !coords->fValues) return -1;
  TruncatedPoint key;
  if (!Truncate(point, &key)) return -1;
  // A plain scan, with columns holding a NaN passed over. The point (1.8, -0.4, 5.1) finds a
  // column (1.2, 0, 5.9), as both truncate to (1, 0, 5). The index is computed in 64 bits because
  // 3 * i can exceed an int.
  for (int i = 0; i < coords->nSizes[1]; ++i) {
    TruncatedPoint column;
    if (Truncate(coords->fValues + 3LL * i, &column) && column == key) return i;
  }
  return -1;
}

// Everything that can fail comes before the vertex loop, so a false return leaves all colours as
// they were. Vertices that match no column also keep theirs.
bool CMeshData::Paint(const CParametersMap& in, CParametersMap& out) {
  const CDoubleArray* colors = in.GetArray("colors");
  const CDoubleArray* coords = in.GetArray("coords");
  if (!colors || !coords) {
    out.AppendString("error", "'coords' or 'colors' array was not specified");
    return false;
  }
  double mix = 1.0;
  // A missing factor, or text that is not a number, falls back to 1.0 in GetFloat; the error here
  // is for parsed values that ClampMixFactor turns down.
  if (!kelvane::ClampMixFactor(in.GetFloat("mix_factor", 1.0), &mix)) {
    out.AppendString("error", "Invalid 'mix_factor'");
    return false;
  }
  const bool coordsValid = coords->nDimensions == 2 && coords->nSizes[0] == 3 && coords->fValues;
  const int k = coordsValid ? coords->nSizes[1] : 0;
  // Four items in all mean one colour for every matched vertex; otherwise there must be one colour
  // column for each coordinate column. With 5 points, `colors` is either 4 items or 4 x 5.
  const bool single = colors->nTotalItems == 4;
  const bool perColumn = colors->nDimensions >= 2 && colors->nSizes[1] == k;
  if (!coordsValid || colors->nSizes[0] != 4 || !colors->fValues || !(single || perColumn)) {
    out.AppendString("error", "Invalid arrays");
    return false;
  }
  // A NaN colour has no blend; refuse the request before anything changes.
  if (!AllNumbers(colors->fValues, single ? 4 : 4LL * k)) {
    out.AppendString("error", "Invalid arrays");
    return false;
  }
  // Placed after the argument checks, so a bad request is reported even when there is nothing to
  // paint.
  if (m_Vertices.empty()) return true;

  // Truncated coordinate -> its first column: one pass over the columns and
  // one over the vertices, with the first-match result of FindPointInArray.
  std::unordered_map<TruncatedPoint, int, TruncatedPointHash> firstColumn;
  try {
    firstColumn.reserve(static_cast<std::size_t>(k));
    for (int i = 0; i < k; ++i) {
      TruncatedPoint key;
      // emplace does nothing when the key is present, so the lowest column wins among points that
      // truncate alike. Assigning through operator[] would let the last one win.
      if (Truncate(coords->fValues + 3LL * i, &key)) firstColumn.emplace(key, i);
    }
  } catch (const std::bad_alloc&) {
    out.AppendString("error", "Not enough memory");
    return false;
  }

  for (MeshVertex& v : m_Vertices) {
    TruncatedPoint key;
    if (!Truncate(v.position, &key)) continue;
    const auto it = firstColumn.find(key);
    if (it == firstColumn.end()) continue;
    // Each colour takes 4 items, so column 2 starts at item 8.
    const double* c = colors->fValues + (single ? 0 : 4LL * it->second);
    v.color.r = kelvane::BlendColorChannel(v.color.r, c[0], mix);
    v.color.g = kelvane::BlendColorChannel(v.color.g, c[1], mix);
    v.color.b = kelvane::BlendColorChannel(v.color.b, c[2], mix);
    v.color.a = kelvane::BlendColorChannel(v.color.a, c[3], mix);
  }
  return true;
}

bool CMeshData::ResetColor(const CParametersMap& in, CParametersMap& out) {
  const CDoubleArray* color = in.GetArray("color");
  if (!color || !color->fValues || (color->nTotalItems != 4 && color->nTotalItems != 3)) {
    out.AppendString("error", "'color[4]' or 'color[3]' required");
    return false;
  }
  // A three-item colour leaves the alpha at 255.
  unsigned char rgba[4] = {0, 0, 0, 255};
  for (int i = 0; i < color->nTotalItems; ++i) {
    // All components are converted into rgba first, so a bad one is refused before any vertex has
    // changed.
    if (!kelvane::TruncateToColorByte(color->fValues[i], &rgba[i])) {
      out.AppendString("error", "Invalid 'color' values");
      return false;
    }
  }
  for (MeshVertex& v : m_Vertices) v.color = CColor{rgba[0], rgba[1], rgba[2], rgba[3]};
  return true;
}

bool CMeshData::WriteVertices(CParametersMap& out) const {
  if (m_Vertices.empty()) {
    out.AppendString("error", "Mesh is empty");
    // True despite the message, since false is kept for lack of memory.
    return true;
  }
  auto a = NewMatrix(3, GetVertexCount());
  if (!a) return false;
  // Vertex i fills items 3i to 3i + 2, which is column i of the matrix.
  double* p = a->fValues;
  for (const MeshVertex& v : m_Vertices)
    for (double c : v.position) *p++ = c;
  out.SetArray("vertices", std::move(a));
  return true;
}

bool CMeshData::WriteNormals(CParametersMap& out) const {
  if (m_Vertices.empty()) return true;
  auto a = NewMatrix(3, GetVertexCount());
  if (!a) return false;
  double* p = a->fValues;
  for (const MeshVertex& v : m_Vertices)
    for (double c : v.normal) *p++ = c;
  out.SetArray("normals", std::move(a));
  return true;
}

bool CMeshData::WriteColors(CParametersMap& out) const {
  if (m_Vertices.empty()) return true;
  auto a = NewMatrix(4, GetVertexCount());
  if (!a) return false;
  // The bytes widen to doubles without scaling, so a full channel is written as 255, not 1.
  double* p = a->fValues;
  for (const MeshVertex& v : m_Vertices) {
    *p++ = v.color.r;
    *p++ = v.color.g;
    *p++ = v.color.b;
    *p++ = v.color.a;
  }
  out.SetArray("colors", std::move(a));
  return true;
}

bool CMeshData::WriteTriangles(CParametersMap& out) const {
  if (m_Vertices.empty() || m_Triangles.empty()) return true;
  auto a = NewMatrix(3, GetTriangleCount());
  if (!a) return false;
  double* p = a->fValues;
  // Indices are written zero-based as stored. A double holds every 32-bit integer exactly, so none
  // is rounded.
  for (const MeshTriangle& t : m_Triangles)
    for (std::uint32_t v : t.v) *p++ = v;
  out.SetArray("triangles", std::move(a));
  return true;
}

bool CMeshData::SaveKsm(const CParametersMap& in, CParametersMap& out) const {
  if (m_Vertices.empty() || m_Triangles.empty()) {
    out.AppendString("error", "No data to save");
    return false;
  }
  std::string filename;
  if (!in.GetString("filename", &filename)) {
    out.AppendString("error", "filename not specified");
    return false;
  }
  switch (kelvane::WriteKsmFile(filename, GetVertices(), GetVertexCount(), GetTriangles(), GetTriangleCount())) {
    case kelvane::KsmWriteResult::Ok:
      return true;
    case kelvane::KsmWriteResult::CannotOpen:
      out.AppendString("error", "Cannot open file");
      return false;
    case kelvane::KsmWriteResult::CannotWrite:
      out.AppendString("error", "Cannot write file");
      return false;
    // Leaves the switch for the message below, the same one an empty mesh gets.
    case kelvane::KsmWriteResult::InvalidMesh:
      break;
  }
  out.AppendString("error", "No data to save");
  return false;
}

bool CMeshData::OpenKsm(const CParametersMap& in, CParametersMap& out) {
  std::string filename;
  if (!in.GetString("filename", &filename)) {
    out.AppendString("error", "'filename' required");
    return false;
  }
  // The deleter closes the file on every way out; unique_ptr does not call it for a null pointer,
  // so a failed fopen is not closed.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(filename.c_str(), "rb"), &std::fclose);
  if (!file) {
    out.AppendString("error", "Cannot open file");
    return false;
  }
  unsigned char header[kelvane::kKsmHeaderSize];
  if (std::fread(header, 1, sizeof header, file.get()) != sizeof header)
    out.AppendString("error", "Cannot read header");
  else if (!kelvane::IsKsmHeaderAccepted(header))
    out.AppendString("error", "Invalid header");
  file.reset();
  out.AppendString("error", "Not implemented yet");
  return false;
}

bool CMeshData::CreateFromVtkPolyData(vtkPolyData* data, CParametersMap& out) {
  // Null data counts as zero points, and the n < 3 test then stops the condition below before
  // `data` is dereferenced.
  const vtkIdType n = data ? data->GetNumberOfPoints() : 0;
  const vtkIdType m = data ? data->GetNumberOfPolys() : 0;
  if (n < 3 || m < 1 || n > INT_MAX || m > INT_MAX || !data->GetPoints() || !data->GetPolys()) {
    Release();
    out.AppendString("error", "VTK mesh is not valid");
    return false;
  }
  // The old records' memory is used again when its size suits the new mesh
  // (a mesh rebuilt from its own filtered surface); any failure leaves the
  // mesh empty.
  try {
    std::vector<MeshVertex> vertices = TakeStorage(m_Vertices, static_cast<std::size_t>(n));
    std::vector<MeshTriangle> triangles = TakeStorage(m_Triangles, static_cast<std::size_t>(m));
    // The reused storage now belongs to the locals, and this frees whatever did not suit. From
    // here on the members are empty, so an early return leaves an empty mesh without further work.
    Release();
    vertices.resize(static_cast<std::size_t>(n));

    vtkPointData* pointData = data->GetPointData();
    vtkDataArray* normals = pointData ? pointData->GetNormals() : nullptr;
    // Both later copies read n tuples of 3 through raw pointers, so an array of another shape is
    // treated as absent.
    if (normals && (normals->GetNumberOfComponents() != 3 || normals->GetNumberOfTuples() < n)) normals = nullptr;
    vtkDataArray* scalars = pointData ? pointData->GetScalars() : nullptr;
    if (scalars && (scalars->GetNumberOfComponents() != 3 || scalars->GetNumberOfTuples() < n)) scalars = nullptr;
    // Only a message: the conversion goes on and can still return true, with the normals as resize
    // created them.
    if (!normals) out.AppendString("error", "No normals in vtk data");

    CopyTuples(data->GetPoints()->GetData(), n, vertices.data(), &MeshVertex::position);
    if (normals) CopyTuples(normals, n, vertices.data(), &MeshVertex::normal);
    // Byte colours are copied directly with full alpha. The other branch serves scalars of any
    // other type and also the case of no usable scalars.
    if (auto* bytes = vtkUnsignedCharArray::FastDownCast(scalars)) {
      const unsigned char* rgb = bytes->GetPointer(0);
      for (vtkIdType i = 0; i < n; ++i, rgb += 3)
        vertices[static_cast<std::size_t>(i)].color = CColor{rgb[0], rgb[1], rgb[2], 255};
    } else {
      for (vtkIdType i = 0; i < n; ++i) {
        MeshVertex& v = vertices[static_cast<std::size_t>(i)];
        if (scalars) {
          v.color = CColor{255, 255, 255, 255};
          double rgb[3];
          scalars->GetTuple(i, rgb);
          // A component that is no number keeps the white of a new vertex.
          kelvane::TruncateToColorByte(rgb[0], &v.color.r);
          kelvane::TruncateToColorByte(rgb[1], &v.color.g);
          kelvane::TruncateToColorByte(rgb[2], &v.color.b);
        } else {
          v.color = cDefaultColor;
        }
      }
    }

    // At most m triangles are appended, which the storage has room for. When no cell has 3 points
    // the list stays empty and the call still succeeds.
    if (!data->GetPolys()->Visit(CollectTriangles{}, n, triangles)) {
      out.AppendString("error", "VTK mesh is not valid");
      return false;
    }
    // Both counts fit an int and every index was checked on the way in.
    m_Vertices = std::move(vertices);
    m_Triangles = std::move(triangles);
  } catch (const std::bad_alloc&) {
    Release();
    out.AppendString("error", "Not enough memory");
    return false;
  }
  return true;
}

// The smart pointers free every partly built object on an early return or an exception.
vtkPolyData* CMeshData::BuildVtkPolyDataTriangles() const {
  try {
    const vtkIdType n = GetVertexCount();
    const vtkIdType m = GetTriangleCount();
    auto poly = vtkSmartPointer<vtkPolyData>::New();
    auto points = vtkSmartPointer<vtkPoints>::New();
    auto coordinates = vtkSmartPointer<vtkDoubleArray>::New();
    coordinates->SetNumberOfComponents(3);
    auto normals = vtkSmartPointer<vtkDoubleArray>::New();
    normals->SetNumberOfComponents(3);
    auto colors = vtkSmartPointer<vtkUnsignedCharArray>::New();
    colors->SetNumberOfComponents(3);
    auto offsets = vtkSmartPointer<vtkIdTypeArray>::New();
    auto connectivity = vtkSmartPointer<vtkIdTypeArray>::New();

    coordinates->SetNumberOfTuples(n);
    normals->SetNumberOfTuples(n);
    colors->SetNumberOfTuples(n);
    // One offset more than there are triangles, because each cell's end is the next entry.
    offsets->SetNumberOfValues(m + 1);
    connectivity->SetNumberOfValues(3 * m);
    // Confirms that every array reached the size asked for before the loops below write through
    // raw pointers.
    if (coordinates->GetNumberOfTuples() != n || normals->GetNumberOfTuples() != n || colors->GetNumberOfTuples() != n ||
        offsets->GetNumberOfValues() != m + 1 || connectivity->GetNumberOfValues() != 3 * m)
      return nullptr;
    points->SetData(coordinates);

    double* position = coordinates->GetPointer(0);
    double* normal = normals->GetPointer(0);
    unsigned char* rgb = colors->GetPointer(0);
    for (const MeshVertex& v : m_Vertices) {
      // std::copy returns the position after the last value written, which is where the next
      // vertex goes.
      position = std::copy(v.position, v.position + 3, position);
      normal = std::copy(v.normal, v.normal + 3, normal);
      *rgb++ = v.color.r;
      *rgb++ = v.color.g;
      *rgb++ = v.color.b;
    }
    vtkIdType* offset = offsets->GetPointer(0);
    vtkIdType* id = connectivity->GetPointer(0);
    // Two triangles give 0, 3, 6; the last entry is the length of the connectivity array.
    for (vtkIdType t = 0; t <= m; ++t) offset[t] = 3 * t;
    for (const MeshTriangle& t : m_Triangles)
      for (std::uint32_t v : t.v) *id++ = v;
    auto cells = vtkSmartPointer<vtkCellArray>::New();
    cells->SetData(offsets, connectivity);

    poly->SetPoints(points);
    poly->GetPointData()->SetNormals(normals);
    poly->GetPointData()->SetScalars(colors);
    poly->SetPolys(cells);
    // The smart pointer drops its own reference on return; without this one the object would be
    // deleted before the caller received it.
    poly->Register(nullptr);  // the caller's reference
    return poly.Get();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
