// One symmetric 3x3 diffusion tensor per voxel, filled from the six values
// Dxx, Dyy, Dzz, Dxy, Dxz, Dyz.
#pragma once

#include <cstddef>
#include <vector>

#include "legacy/pathlib/DTIVolumeInterface.h"

namespace legacy {

class DTITensorVolume : public DTITensorVolumeInterface {
 public:
  DTITensorVolume() = default;
  // Every tensor zero; the voxel size is left for the caller to set.
  DTITensorVolume(unsigned xDim, unsigned yDim, unsigned zDim);

  void getDimension(unsigned int& x, unsigned int& y, unsigned int& z) const override;
  void getVoxelSize(double& x, double& y, double& z) const override;
  void getVoxelSize(float& x, float& y, float& z) const override;
  // Trilinear, element by element, from the eight surrounding voxels (an axis
  // of one voxel uses that voxel).
  TNT::Array2D<double> getTensorInterpolate(const DTIVector& p) const override;
  TNT::Array2D<double> getTensor(int x, int y, int z) const override;
  const double* getTensorElements(int x, int y, int z) const override { return &_data[9 * index(x, y, z)]; }
  virtual void setVoxelSize(double x, double y, double z);
  virtual void setVoxelSize(float x, float y, float z);
  // Throws DTIFatalError for an index outside the grid.
  void setTensor(int x, int y, int z, const double* six);

 private:
  std::size_t index(int x, int y, int z) const {
    return static_cast<std::size_t>(x) + _dim[0] * (static_cast<std::size_t>(y) + _dim[1] * static_cast<std::size_t>(z));
  }
  double _voxel[3] = {0, 0, 0};
  unsigned _dim[3] = {0, 0, 0};
  std::vector<double> _data;  // nine per voxel, row by row
};

}  // namespace legacy
