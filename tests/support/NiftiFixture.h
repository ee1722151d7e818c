// Writes small NIfTI-1 files for tests, through nifti1_io itself, so that the
// library's readers are checked against files nifticlib made: any of the ten
// numeric data types, scaling, 3-D to 5-D layouts, both transforms, and every
// file layout nifticlib knows by the name's ending (.nii, .nii.gz, .hdr/.img).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kelvane::test {

struct NiftiFixture {
  // Grid sizes nx, ny, nz and, for 4-D and 5-D files, nt and nu; the number
  // of sizes given is the file's dimensionality (1 to 5).
  std::vector<int> dims{1, 1, 1};
  int datatype = 16;           // NIfTI type code (16 float32, 2 uint8, 4 int16, ...)
  std::vector<double> values;  // x fastest, then y, z, t, u; empty: all zero
  float slope = 0.0f;          // scl_slope; 0 means no scaling
  float intercept = 0.0f;      // scl_inter
  float voxel[3] = {1.0f, 1.0f, 1.0f};
  int qformCode = 1;
  int sformCode = 1;
  // Quaternion form: rotation (b, c, d), offset and qfac.
  float quatern[3] = {0.0f, 0.0f, 0.0f};
  float qoffset[3] = {0.0f, 0.0f, 0.0f};
  float qfac = 1.0f;
  // Standard form: the first three rows of the voxel-to-world matrix.
  float srow[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

  std::size_t count() const;
  // Index of value (x, y, z, t, u) in values.
  std::size_t index(int x, int y, int z, int t = 0, int u = 0) const;
  // A fixture with values filled by f(x, y, z, t, u).
  template <class F>
  void fill(F f) {
    values.assign(count(), 0.0);
    const int n[5] = {dim(0), dim(1), dim(2), dim(3), dim(4)};
    for (int u = 0; u < n[4]; ++u)
      for (int t = 0; t < n[3]; ++t)
        for (int z = 0; z < n[2]; ++z)
          for (int y = 0; y < n[1]; ++y)
            for (int x = 0; x < n[0]; ++x) values[index(x, y, z, t, u)] = f(x, y, z, t, u);
  }
  int dim(int axis) const { return axis < static_cast<int>(dims.size()) ? dims[axis] : 1; }
};

// Writes the fixture; the name's ending chooses the layout and compression.
// Returns an empty string on success, else the reason.
std::string writeNifti(const std::string& path, const NiftiFixture& fixture);

}  // namespace kelvane::test
