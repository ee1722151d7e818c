// A vector of parameters per voxel (the direction-distribution parameters),
// held as floats or, when read as such, as shorts.
#pragma once

#include <cstddef>
#include <vector>

#include "legacy/pathlib/DTIGridVolume.h"
#include "legacy/pathlib/DTIVolumeInterface.h"

namespace legacy {

class DTIVectorVolume : public DTIGridVolume<DTIVectorVolumeInterface> {
 public:
  DTIVectorVolume() = default;

  using DTIGridVolume::setVoxelSize;
  // Without a grid the outputs are left as they were.
  void getDimension(unsigned int& x, unsigned int& y, unsigned int& z) const override;
  // Nothing calls it: a vector of length 1 holding 0.
  DTIVector getVectorInterpolate(const DTIVector& p) const override;
  // From the float grid the voxel's own elements (shared, valid while the
  // volume lives); from the short grid a new vector of the converted values.
  TNT::Array1D<float> getVector(int x, int y, int z) const override;
  // From the short grid the voxel's own elements; from the float grid a new
  // vector of the values truncated toward zero.
  TNT::Array1D<short> getShortVector(int x, int y, int z) const override;
  int getVectorLength() const override { return _length; }
  const float* getVectorElements(int x, int y, int z) const override {
    return _floats.empty() ? nullptr : &_floats[_length * index(x, y, z)];
  }
  // Checks the index (DTIFatalError outside the grid) and stores nothing.
  void setVector(int x, int y, int z, const float* values);

  // Replaces the grid: length values per voxel, voxels with x fastest.
  void setFloatGrid(unsigned xDim, unsigned yDim, unsigned zDim, int length, std::vector<float> values);
  void setShortGrid(unsigned xDim, unsigned yDim, unsigned zDim, int length, std::vector<short> values);
  bool holdsFloats() const { return !_floats.empty(); }

 private:
  void setGrid(unsigned xDim, unsigned yDim, unsigned zDim, int length);
  int _length = 0;
  std::vector<float> _floats;
  std::vector<short> _shorts;
};

}  // namespace legacy
