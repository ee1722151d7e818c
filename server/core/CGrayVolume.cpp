/*
 * Fills a byte image with 0 inside an object and 1 outside, from an array, a gray file or a class
 * file, and contours it into triangles. Each load path first drops the old volume, checks the
 * sizes, then goes through AllocateImage, which sets every voxel to outside, so the loader has
 * only the inside voxels to clear. m_loaded turns true as the last step, and BuildMesh returns
 * null until then. Failures are reported as text in the output map, or through the error string in
 * the array path that takes no map.
 */
#include "CGrayVolume.h"

#include "ByteOrder.h"
#include "CDoubleArray.h"
#include "CParametersMap.h"

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkMarchingCubes.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkStructuredPoints.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace {

const char kNotEnoughMemory[] = "Not enough memory";
const char kInvalidVolumeSize[] = "Invalid volume size";

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Length of an open file in bytes, or -1.
std::int64_t FileLength(FILE* file) {
  // The current position is restored after the seek to the end, so a caller can ask for the length
  // between two reads and carry on where it was.
  const off_t here = ftello(file);
  if (here < 0 || fseeko(file, 0, SEEK_END) != 0) return -1;
  const off_t length = ftello(file);
  if (fseeko(file, here, SEEK_SET) != 0) return -1;
  return length;
}

// x * y * z when every size is positive and the product stays within `limit`; else -1.
std::int64_t CheckedVolume(std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t limit) {
  if (x < 1 || y < 1 || z < 1) return -1;
  // Dividing the limit instead of multiplying the sizes keeps the test itself from overflowing.
  // With a limit of 2147483647 and x = y = 50000, limit / x is 42949, so y is refused before x * y
  // is formed.
  if (x > limit || y > limit / x) return -1;
  const std::int64_t xy = x * y;
  if (z > limit / xy) return -1;
  return xy * z;
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Integer value at text[*pos] (blanks before it allowed, as the segmentation
// tool's own reader allows them); *pos moves past the digits. Values outside
// the 32-bit range are refused rather than wrapped.
bool ParseIntValue(const char* text, int* pos, int* value) {
  // Works on a copy of the position, so a refused value leaves both *pos and *value as they were.
  int p = *pos;
  while (IsSpace(text[p])) ++p;
  bool negative = false;
  if (text[p] == '+' || text[p] == '-') {
    negative = text[p] == '-';
    ++p;
  }
  if (text[p] < '0' || text[p] > '9') return false;
  std::int64_t v = 0;
  while (text[p] >= '0' && text[p] <= '9') {
    v = v * 10 + (text[p] - '0');
    // One more than the largest int is let through here because the sign is not yet applied:
    // 2147483648 is valid after a minus and is refused below without one. Testing at each digit
    // also stops a long run of digits from overflowing v.
    if (v > std::int64_t(std::numeric_limits<int>::max()) + 1) return false;
    ++p;
  }
  if (negative) v = -v;
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
  *value = static_cast<int>(v);
  *pos = p;
  return true;
}

// Steps over a real number without handing back its value; the caller needs just the position
// after it.
bool ParseRealValue(const char* text, int* pos) {
  int p = *pos;
  while (IsSpace(text[p])) ++p;
  // std::from_chars does not accept a leading plus, so it is skipped by hand.
  if (text[p] == '+') ++p;
  const char* begin = text + p;
  const char* end = begin + std::strlen(begin);
  double v = 0;
  const auto r = std::from_chars(begin, end, v, std::chars_format::general);
  // A number too large or too small for a double still counts as read, since r.ptr is then past
  // its digits and the value is dropped anyway.
  if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) return false;
  if (r.ptr == begin) return false;
  *pos = static_cast<int>(r.ptr - text);
  return true;
}

}  // namespace

// Storing little-endian and loading big-endian reverses the bytes whatever the host's own order:
// 0x01020304 is stored as 04 03 02 01 and read back as 0x04030201.
void SwizzleInts(int* values, int count) {
  for (int i = 0; i < count; ++i) {
    unsigned char bytes[sizeof(int)];
    kelvane::storeLE(bytes, values[i]);
    values[i] = kelvane::loadBE<int>(bytes);
  }
}

CGrayVolume::CGrayVolume() = default;

CGrayVolume::~CGrayVolume() = default;

// Loaders start here, directly or through AllocateBordered, so a load that fails does not leave
// the previous volume in place. Dropping the reference may destroy the image that GetImage lent
// out.
void CGrayVolume::Free() {
  m_image = nullptr;
  m_loaded = false;
}

// Needs an allocated image: m_image is dereferenced without a test, so call it only after
// AllocateImage has succeeded.
unsigned char* CGrayVolume::Voxels() const {
  return static_cast<unsigned char*>(m_image->GetScalarPointer());
}

bool CGrayVolume::AllocateImage(std::int64_t nx, std::int64_t ny, std::int64_t nz, const double origin[3],
                                const double spacing[3], std::string* error) {
  // A total within kMaxVoxels also means each single size fits the int casts below.
  const std::int64_t total = CheckedVolume(nx, ny, nz, kMaxVoxels);
  if (total < 0) {
    *error = kInvalidVolumeSize;
    return false;
  }
  try {
    auto image = vtkSmartPointer<vtkStructuredPoints>::New();
    image->SetDimensions(static_cast<int>(nx), static_cast<int>(ny), static_cast<int>(nz));
    image->SetOrigin(origin[0], origin[1], origin[2]);
    image->SetSpacing(spacing[0], spacing[1], spacing[2]);
    image->AllocateScalars(VTK_UNSIGNED_CHAR, 1);
    vtkDataArray* scalars = image->GetPointData()->GetScalars();
    // The tuple count is compared with the total because the memset below writes exactly that many
    // bytes.
    if (!scalars || scalars->GetNumberOfTuples() != total || !image->GetScalarPointer()) {
      *error = kNotEnoughMemory;
      return false;
    }
    std::memset(image->GetScalarPointer(), 1, static_cast<size_t>(total));
    // The member is replaced only once the image is complete, so a failure above leaves m_image
    // untouched. m_loaded is left to the caller, which still has voxels to write.
    m_image = image;
    return true;
  } catch (const std::bad_alloc&) {
    *error = kNotEnoughMemory;
    return false;
  }
}

bool CGrayVolume::CreateFromArray(CParametersMap& in, CParametersMap& out) {
  Free();
  const CDoubleArray* voxels = in.GetArray("voxels");
  if (!voxels) {
    out.AppendString("error", "No array named 'voxels' supplied");
    return false;
  }
  if (voxels->nDimensions != 3 || !voxels->fValues) {
    out.AppendString("error", "Array must be in 3-dimensional");
    return false;
  }

  // Unit spacing stands when no scale is supplied or when it is refused; a bad scale gives a
  // warning and the volume is still built.
  double spacing[3] = {1, 1, 1};
  if (const CDoubleArray* scale = in.GetArray("scale")) {
    if (scale->nTotalItems != 3 || !scale->fValues) {
      out.AppendString("warning", "'scale' dimensions are invalid - array ignored");
    } else if (!std::isfinite(scale->fValues[0]) || !std::isfinite(scale->fValues[1]) ||
               !std::isfinite(scale->fValues[2]) || scale->fValues[0] == 0 || scale->fValues[1] == 0 ||
               scale->fValues[2] == 0) {
      // A zero or non-finite spacing collapses the surface and poisons the
      // point merging of marching cubes; the unit spacing is the safe fallback.
      out.AppendString("warning", "'scale' values are invalid - array ignored");
    } else {
      for (int a = 0; a < 3; ++a) spacing[a] = scale->fValues[a];
    }
  }

  // Sizes are widened to 64 bits here so that adding the border later cannot overflow an int.
  const std::int64_t dims[3] = {voxels->nSizes[0], voxels->nSizes[1], voxels->nSizes[2]};
  std::string error;
  if (!CreateFromArray(voxels->fValues, dims, spacing, &error)) {
    if (error == kNotEnoughMemory)
      out.SetString("error", error);
    else
      out.AppendString("error", error);
    return false;
  }
  return true;
}

unsigned char* CGrayVolume::AllocateBordered(const std::int64_t dims[3], const double voxelSize[3],
                                             std::string* error) {
  Free();
  std::string reason;
  // Moving the origin back by one voxel cancels the border, so the first inner voxel lies at (0,
  // 0, 0).
  const double origin[3] = {-voxelSize[0], -voxelSize[1], -voxelSize[2]};
  // Bounding each size first keeps the + 2 below from overflowing. Zero passes and gives an image
  // of border points alone along that axis.
  const auto sizeRefused = [](std::int64_t d) { return d < 0 || d > kMaxVoxels; };
  if (sizeRefused(dims[0]) || sizeRefused(dims[1]) || sizeRefused(dims[2]) ||
      !AllocateImage(dims[0] + 2, dims[1] + 2, dims[2] + 2, origin, voxelSize, &reason)) {
    // The reason is empty when a size was refused before AllocateImage ran, hence the fallback
    // text.
    if (error) *error = reason.empty() ? kInvalidVolumeSize : reason;
    return nullptr;
  }
  // Skips one whole slice, one row and one point to reach voxel (1, 1, 1). For dims 4 x 3 x 2 the
  // image is 6 x 5 x 4 and the offset is 30 + 6 + 1 = 37.
  return Voxels() + (dims[0] + 2) * (dims[1] + 2) + (dims[0] + 2) + 1;
}

bool CGrayVolume::LoadGray(const std::string& filename, CParametersMap& out) {
  Free();
  FilePtr file(std::fopen(filename.c_str(), "rb"));
  if (!file) {
    out.AppendString("error", "Cannot open file");
    return false;
  }
  constexpr std::int64_t kHeaderBytes = 20, kNodeBytes = 24;
  unsigned char header[kHeaderBytes];
  if (std::fread(header, 1, kHeaderBytes, file.get()) != kHeaderBytes) return false;

  // Sizes and the node count are 32-bit in the file; widen before any arithmetic.
  kelvane::ByteReader hr(header, sizeof header, kelvane::Endian::Big);
  std::int32_t sx = 0, sy = 0, sz = 0, nodeCount = 0;
  hr.get(sx);
  hr.get(sy);
  hr.get(sz);
  hr.get(nodeCount);
  if (CheckedVolume(sx, sy, sz, kMaxVoxels) < 0) {
    out.AppendString("error", kInvalidVolumeSize);
    return false;
  }
  if (nodeCount < 0) {
    out.AppendString("error", "Invalid node count");
    return false;
  }
  const std::int64_t length = FileLength(file.get());
  const std::int64_t nodeBytes = std::int64_t(nodeCount) * kNodeBytes;
  // The node count is compared with the real file length before the vectors are sized from it, so
  // a false count cannot ask for gigabytes. Bytes after the node list are tolerated.
  if (length < 0 || nodeBytes > length - kHeaderBytes) {
    out.AppendString("error", "File is shorter than its node list");
    return false;
  }

  try {
    std::vector<unsigned char> nodes(static_cast<size_t>(nodeBytes));
    if (nodeBytes > 0 && std::fread(nodes.data(), 1, nodes.size(), file.get()) != nodes.size()) {
      out.AppendString("error", "File is shorter than its node list");
      return false;
    }
    // Every node must name a voxel of the volume before anything is written.
    std::vector<std::int64_t> indices(static_cast<size_t>(nodeCount));
    kelvane::ByteReader nr(nodes.data(), nodes.size(), kelvane::Endian::Big);
    for (std::int64_t n = 0; n < nodeCount; ++n) {
      std::int32_t x = 0, y = 0, z = 0;
      nr.get(x);
      nr.get(y);
      nr.get(z);
      // A record is 24 bytes, of which the three coordinates take 12; the rest is passed over to
      // reach the next record.
      nr.skip(12);
      if (x < 0 || x >= sx || y < 0 || y >= sy || z < 0 || z >= sz) {
        out.AppendString("error", "Node outside the volume");
        return false;
      }
      // x runs fastest, then y, then z: in a 10 x 20 x 5 volume node (3, 2, 1) gets index 3 + 10 *
      // (2 + 20) = 223.
      indices[static_cast<size_t>(n)] = x + std::int64_t(sx) * (y + std::int64_t(sy) * z);
    }

    // No border is added here, unlike the other loaders, so node coordinates are image
    // coordinates.
    const double origin[3] = {0, 0, 0}, spacing[3] = {1, 1, 1};
    std::string error;
    if (!AllocateImage(sx, sy, sz, origin, spacing, &error)) {
      out.AppendString("error", error);
      return false;
    }
    unsigned char* dst = Voxels();
    // A node listed twice just writes the same 0 again.
    for (const std::int64_t index : indices) dst[index] = 0;
  } catch (const std::bad_alloc&) {
    Free();
    out.AppendString("error", kNotEnoughMemory);
    return false;
  }
  m_loaded = true;
  return true;
}

// Lowers ASCII letters only, independent of the locale. Text that matches neither name, empty text
// included, selects white matter.
unsigned char CGrayVolume::ClassValueFromName(const std::string& name) {
  std::string lowered = name;
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lowered == "gray") return kGrayMatter;
  if (lowered == "csf") return kCSF;
  return kWhiteMatter;
}

bool CGrayVolume::ParseClassHeader(const char* text, ClassHeader& header, int* dataOffset) {
  struct Key {
    const char* name;
    int* target;  // null: read and dropped
    bool real;
  };
  // Means go to ints first because the header fields are single bytes; header itself is assigned
  // only after every key has parsed.
  int csf = 0, gray = 0, white = 0, unused = 0;
  ClassHeader h;
  const Key keys[] = {
      {"version", &h.version, false},   {"minor", &h.minor, false},
      {"voi_xmin", &h.voi_xmin, false}, {"voi_xmax", &h.voi_xmax, false},
      {"voi_ymin", &h.voi_ymin, false}, {"voi_ymax", &h.voi_ymax, false},
      {"voi_zmin", &h.voi_zmin, false}, {"voi_zmax", &h.voi_zmax, false},
      {"xsize", &h.xsize, false},       {"ysize", &h.ysize, false},
      {"zsize", &h.zsize, false},       {"csf_mean", &csf, false},
      {"gray_mean", &gray, false},      {"white_mean", &white, false},
      {"stdev", &unused, false},        {"confidence", nullptr, true},
      {"smoothness", &unused, false},
  };
  int pos = 0;
  // The keys must appear in exactly this order with nothing between them but one separator
  // character. For "xsize=256" the position moves 6 past the name and the equals sign, then 3 past
  // the digits, then 1 past the separator.
  for (const Key& key : keys) {
    const size_t n = std::strlen(key.name);
    // strncmp stops at the terminator, so a short header simply fails to match.
    if (std::strncmp(text + pos, key.name, n) != 0 || text[pos + static_cast<int>(n)] != '=') return false;
    pos += static_cast<int>(n) + 1;
    if (!(key.real ? ParseRealValue(text, &pos) : ParseIntValue(text, &pos, key.target))) return false;
    // The separator is skipped unexamined, but it must lie inside the header:
    // a value that runs into the end of the copy may have been cut short.
    if (text[pos] == '\0') return false;
    ++pos;
  }
  // Larger values wrap to their low byte: a mean of 300 is kept as 44.
  h.csf_mean = static_cast<unsigned char>(csf & 0xFF);
  h.gray_mean = static_cast<unsigned char>(gray & 0xFF);
  h.white_mean = static_cast<unsigned char>(white & 0xFF);
  header = h;
  // The voxels start right after the separator that follows the last value.
  if (dataOffset) *dataOffset = pos;
  return true;
}

bool CGrayVolume::ReadClassHeader(FILE* file, ClassHeader& header, int* dataOffset) {
  // Rewinds first, so the caller's file position does not matter. On success the file is left past
  // the header block, and LoadClass must seek back to the data offset.
  if (!file || fseeko(file, 0, SEEK_SET) != 0) return false;
  char text[kClassHeaderBytes + 1];
  if (std::fread(text, 1, kClassHeaderBytes, file) != static_cast<size_t>(kClassHeaderBytes)) return false;
  text[kClassHeaderBytes] = '\0';
  return ParseClassHeader(text, header, dataOffset);
}

bool CGrayVolume::LoadClass(const std::string& filename, CParametersMap& in, CParametersMap& out) {
  Free();
  FilePtr file(std::fopen(filename.c_str(), "rb"));
  if (!file) {
    out.AppendString("error", "Cannot open file");
    return false;
  }
  std::string matter;
  in.GetString("matter_class", &matter);
  const unsigned char classValue = ClassValueFromName(matter);

  ClassHeader h;
  int dataOffset = 0;
  if (!ReadClassHeader(file.get(), h, &dataOffset)) {
    out.AppendString("error", "Failed to read header");
    return false;
  }
  // Everything the header claims is checked before anything is allocated.
  const std::int64_t total = CheckedVolume(h.xsize, h.ysize, h.zsize, kMaxVoxels);
  if (total < 0) {
    out.AppendString("error", kInvalidVolumeSize);
    return false;
  }
  // Region bounds are inclusive, so a maximum equal to the size is already outside. Later row
  // arithmetic relies on these checks to stay within the data.
  if (h.voi_xmin < 0 || h.voi_xmin > h.voi_xmax || h.voi_xmax >= h.xsize || h.voi_ymin < 0 ||
      h.voi_ymin > h.voi_ymax || h.voi_ymax >= h.ysize || h.voi_zmin < 0 || h.voi_zmin > h.voi_zmax ||
      h.voi_zmax >= h.zsize) {
    out.AppendString("error", "Region of interest outside the volume");
    return false;
  }
  const std::int64_t length = FileLength(file.get());
  if (length < 0 || total > length - dataOffset || fseeko(file.get(), dataOffset, SEEK_SET) != 0) {
    out.AppendString("error", kNotEnoughMemory);  // the data are cut short
    return false;
  }

  // Both ends belong to the region, hence the + 1. With voi_xmin 10 and voi_xmax 19, rx is 10, the
  // image is 12 wide and its origin is 9, so the first inner voxel keeps its file coordinate of
  // 10.
  const std::int64_t rx = std::int64_t(h.voi_xmax) - h.voi_xmin + 1;
  const std::int64_t ry = std::int64_t(h.voi_ymax) - h.voi_ymin + 1;
  const std::int64_t rz = std::int64_t(h.voi_zmax) - h.voi_zmin + 1;
  const double origin[3] = {h.voi_xmin - 1.0, h.voi_ymin - 1.0, h.voi_zmin - 1.0};
  const double spacing[3] = {1, 1, 1};
  try {
    std::string error;
    if (!AllocateImage(rx + 2, ry + 2, rz + 2, origin, spacing, &error)) {
      out.AppendString("error", error);
      return false;
    }
    std::vector<unsigned char> data(static_cast<size_t>(total));
    if (std::fread(data.data(), 1, data.size(), file.get()) != data.size()) {
      // The image was already stored by AllocateImage, so it must be released here or GetImage
      // would return an unfilled one.
      Free();
      out.AppendString("error", kNotEnoughMemory);
      return false;
    }
    unsigned char* dst = Voxels();
    const std::int64_t dx = rx + 2, dxy = (rx + 2) * (ry + 2);
    const std::int64_t sx = h.xsize, sxy = std::int64_t(h.xsize) * h.ysize;
    for (std::int64_t z = h.voi_zmin; z <= h.voi_zmax; ++z)
      for (std::int64_t y = h.voi_ymin; y <= h.voi_ymax; ++y) {
        // The source is addressed in whole-volume coordinates, the destination relative to the
        // region and shifted by one for the border: row y = voi_ymin goes to image row 1.
        const unsigned char* srcRow = data.data() + z * sxy + y * sx + h.voi_xmin;
        unsigned char* dstRow = dst + (z - h.voi_zmin + 1) * dxy + (y - h.voi_ymin + 1) * dx + 1;
        // Bits outside the mask are ignored: 0x25 masks to 0x20, which is 32, gray matter.
        for (std::int64_t i = 0; i < rx; ++i)
          if ((srcRow[i] & kClassMask) == classValue) dstRow[i] = 0;
      }
  } catch (const std::bad_alloc&) {
    Free();
    out.AppendString("error", kNotEnoughMemory);
    return false;
  }
  m_loaded = true;
  return true;
}

namespace {

// Swaps the first and third point of every 3-point cell, straight in the cell
// array's storage (whichever integer width it uses).
struct ReverseTrianglesWorker {
  template <typename CellState>
  void operator()(CellState& state) const {
    const vtkIdType cells = state.GetNumberOfCells();
    if (cells == 0) return;
    // Offsets hold one entry more than there are cells, so c + 1 is valid for the last cell. With
    // offsets 0, 3, 6, cell 1 swaps connectivity entries 3 and 5 and its middle point stays.
    const auto* offsets = state.GetOffsets()->GetPointer(0);
    auto* connectivity = state.GetConnectivity()->GetPointer(0);
    for (vtkIdType c = 0; c < cells; ++c)
      if (offsets[c + 1] - offsets[c] == 3) std::swap(connectivity[offsets[c]], connectivity[offsets[c] + 2]);
  }
};

}  // namespace

void CGrayVolume::ReverseTriangles(vtkPolyData* data) {
  vtkCellArray* polys = data ? data->GetPolys() : nullptr;
  if (!polys) return;
  polys->Visit(ReverseTrianglesWorker{});
  // The worker writes through raw pointers, which VTK does not notice, so the change is announced
  // by hand.
  polys->Modified();
}

vtkPolyData* CGrayVolume::BuildMesh() const {
  if (!m_loaded || !m_image) return nullptr;
  try {
    vtkNew<vtkMarchingCubes> cubes;
    cubes->SetInputData(m_image);
    cubes->SetNumberOfContours(1);
    // Halfway between inside 0 and outside 1, so the surface crosses midway between neighbouring
    // voxels: a lone inside voxel at 0 with unit spacing is cut at -0.5 and 0.5 along each axis.
    cubes->SetValue(0, 0.5);
    cubes->ComputeGradientsOff();
    cubes->ComputeNormalsOff();
    cubes->ComputeScalarsOff();
    cubes->Update();
    auto surface = vtkSmartPointer<vtkPolyData>::New();
    // The copy shares the filter's output arrays and keeps them alive when the filter is destroyed
    // on return.
    surface->ShallowCopy(cubes->GetOutput());
    ReverseTriangles(surface);
    // The smart pointer gives up its own reference on return; without this extra one the caller
    // would receive a deleted object.
    surface->Register(nullptr);  // the caller's reference
    return surface.GetPointer();
  } catch (...) {
    return nullptr;
  }
}
