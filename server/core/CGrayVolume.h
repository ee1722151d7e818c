// A binary voxel volume (0 = inside the object, 1 = outside) filled from a
// client's array or from the Ostrel segmentation tool's class and gray files,
// and turned into a triangle surface by marching cubes.
//
// Free of wxWidgets and OpenGL: the VTK extensions for MATLAB compile it in.
#pragma once

#include <vtkSmartPointer.h>
#include <vtkStructuredPoints.h>

#include <cstdint>
#include <cstdio>
#include <string>

class CParametersMap;
class vtkPolyData;

// Reverses the byte order of each of `count` 32-bit integers in place.
void SwizzleInts(int* values, int count);

class CGrayVolume {
 public:
  // The text header of a class file; the field names are the header's keys.
  struct ClassHeader {
    int version = 0;
    int minor = 0;
    int voi_xmin = 0;
    int voi_xmax = 0;
    int voi_ymin = 0;
    int voi_ymax = 0;
    int voi_zmin = 0;
    int voi_zmax = 0;
    int xsize = 0;
    int ysize = 0;
    int zsize = 0;
    unsigned char csf_mean = 0;  // low byte of the value read
    unsigned char gray_mean = 0;
    unsigned char white_mean = 0;
  };

  // Bytes of a class file that hold its header; the file is at least this long.
  static constexpr int kClassHeaderBytes = 1024;
  // Class values kept in bits 4 to 6 of a class-file voxel.
  static constexpr unsigned char kClassMask = 0x70;
  static constexpr unsigned char kWhiteMatter = 16;
  static constexpr unsigned char kGrayMatter = 32;
  static constexpr unsigned char kCSF = 48;
  // Largest volume a file may describe, in voxels; sizes come from untrusted files.
  static constexpr std::int64_t kMaxVoxels = 0x7FFFFFFF;

  CGrayVolume();
  virtual ~CGrayVolume();
  CGrayVolume(const CGrayVolume&) = delete;
  CGrayVolume& operator=(const CGrayVolume&) = delete;

  // Volume from the client array "voxels" (3-D; values > 0 are inside), with
  // a one-voxel border of background; optional "scale" (3 values) is the spacing.
  bool CreateFromArray(CParametersMap& in, CParametersMap& out);
  // The same volume from dims[0] x dims[1] x dims[2] values of any arithmetic
  // type (x fastest; a value > 0 is inside) with `voxelSize` as the spacing:
  // voxel (x, y, z) sits at (x sx, y sy, z sz). False, with the reason in
  // *error, when the size is refused or memory runs out.
  template <class T>
  bool CreateFromArray(const T* voxels, const std::int64_t dims[3], const double voxelSize[3], std::string* error);
  // Gray file: big-endian sizes, node count and node records; every node is inside.
  bool LoadGray(const std::string& filename, CParametersMap& out);
  // Class file: voxels of the region of interest whose class equals
  // in's "matter_class" ("gray", "csf", else white matter) are inside.
  bool LoadClass(const std::string& filename, CParametersMap& in, CParametersMap& out);

  // Reads the first kClassHeaderBytes bytes of `file` and parses them.
  static bool ReadClassHeader(FILE* file, ClassHeader& header, int* dataOffset);
  // Parses a header held in a NUL-terminated copy of at most
  // kClassHeaderBytes bytes; *dataOffset is where the voxels begin.
  static bool ParseClassHeader(const char* text, ClassHeader& header, int* dataOffset);
  // 16, 32 or 48 for a "matter_class" text (case ignored).
  static unsigned char ClassValueFromName(const std::string& name);

  // A new surface at level 0.5 with every triangle's winding reversed (so that
  // it faces out of the object); the caller deletes it. Null when not loaded.
  vtkPolyData* BuildMesh() const;
  // Swaps the first and third point of every 3-point polygon.
  static void ReverseTriangles(vtkPolyData* data);

  bool IsLoaded() const { return m_loaded; }
  vtkStructuredPoints* GetImage() const { return m_image; }  // lent; null before loading

 private:
  void Free();
  // A new image of the given size, every voxel 1 (outside). False when the
  // size is refused or memory runs out; *error says which.
  bool AllocateImage(std::int64_t nx, std::int64_t ny, std::int64_t nz, const double origin[3],
                     const double spacing[3], std::string* error);
  unsigned char* Voxels() const;
  // Releases the volume and allocates one of dims + 2 points a side (every
  // point outside), origin -voxelSize; the first inner voxel, or null.
  unsigned char* AllocateBordered(const std::int64_t dims[3], const double voxelSize[3], std::string* error);

  vtkSmartPointer<vtkStructuredPoints> m_image;
  bool m_loaded = false;
};

template <class T>
bool CGrayVolume::CreateFromArray(const T* voxels, const std::int64_t dims[3], const double voxelSize[3],
                                  std::string* error) {
  unsigned char* dst = AllocateBordered(dims, voxelSize, error);
  if (!dst) return false;
  const std::int64_t dx = dims[0] + 2, dxy = (dims[0] + 2) * (dims[1] + 2);
  const T* src = voxels;
  for (std::int64_t k = 0; k < dims[2]; ++k)
    for (std::int64_t j = 0; j < dims[1]; ++j) {
      unsigned char* row = dst + k * dxy + j * dx;
      for (std::int64_t i = 0; i < dims[0]; ++i) row[i] = *src++ > 0 ? 0 : 1;
    }
  m_loaded = true;
  return true;
}
