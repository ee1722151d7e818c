// A voxel region of interest read from a text file, asked which points lie
// inside it. "apply_roi" loads one for the length of the command and colours
// the mesh vertices inside.
//
// The file is whitespace-separated decimal integers: one unused number, the
// region's colour R G B (each kept as its low byte: 300 gives 44, -1 gives
// 255), then one record "x y z w" per voxel (w is not used). Text that is not
// a number where a record would start ends the records. Refused, leaving the
// region not loaded: files of 17 bytes or fewer, a missing colour or first
// record, a last record with fewer than four numbers (or broken by text), a
// number outside the int range, and a bounding box whose voxel count does not
// fit an int.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

class CROI {
 public:
  CROI() = default;
  ~CROI() = default;
  CROI(const CROI&) = delete;
  CROI& operator=(const CROI&) = delete;

  // Frees a loaded region.
  void Free();
  // True when a region was loaded; a failure leaves none loaded.
  bool Load(const std::string& filename);
  // The voxel holding (x, y, z): false outside the bounding box (bounds
  // inclusive, compared as doubles) or when nothing is loaded; otherwise the
  // mask at the coordinates truncated toward zero.
  bool PointInROI(double x, double y, double z) const;

  bool IsLoaded() const { return m_bLoaded; }
  // Colour component 0, 1, 2 (R, G, B).
  unsigned char GetColor(int component) const { return m_Color[component]; }
  // Bounding box of the voxels, inclusive, and its extents; axis 0, 1, 2.
  int GetMin(int axis) const { return m_iMin[axis]; }
  int GetMax(int axis) const { return m_iMax[axis]; }
  int GetSize(int axis) const { return m_iSize[axis]; }
  int GetNumPoints() const { return m_iNumPoints; }

 private:
  struct FreeDeleter {
    void operator()(unsigned char* p) const { std::free(p); }
  };

  unsigned char m_Color[3] = {0, 0, 0};
  int m_iMin[3] = {0, 0, 0};
  int m_iMax[3] = {0, 0, 0};
  int m_iSize[3] = {0, 0, 0};
  // m_iSize[0] * m_iSize[1] * m_iSize[2] bytes, 1 for a region voxel; voxel
  // (x, y, z) at ((z - zmin) * ysize + (y - ymin)) * xsize + (x - xmin).
  // Zeroed pages come from the system lazily, so a large, sparse box costs
  // only the pages its voxels touch.
  std::unique_ptr<unsigned char, FreeDeleter> m_pMask;
  int m_iNumPoints = 0;
  bool m_bLoaded = false;
};
