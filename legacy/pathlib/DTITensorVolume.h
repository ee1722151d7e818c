// One symmetric 3x3 diffusion tensor per voxel, filled from the six values
// Dxx, Dyy, Dzz, Dxy, Dxz, Dyz.
#pragma once

#include <cstddef>
#include <vector>

#include "legacy/pathlib/DTIGridVolume.h"
#include "legacy/pathlib/DTIVolumeInterface.h"

namespace legacy {

class DTITensorVolume : public DTIGridVolume<DTITensorVolumeInterface> {
 public:
  DTITensorVolume() = default;
  // Every tensor zero; the voxel size is left for the caller to set.
  DTITensorVolume(unsigned xDim, unsigned yDim, unsigned zDim);

  using DTIGridVolume::setVoxelSize;
  // Trilinear, element by element, from the eight surrounding voxels (an axis
  // of one voxel uses that voxel).
  TNT::Array2D<double> getTensorInterpolate(const DTIVector& p) const override;
  TNT::Array2D<double> getTensor(int x, int y, int z) const override;
  const double* getTensorElements(int x, int y, int z) const override { return &_data[9 * index(x, y, z)]; }
  // Decomposed once per voxel and kept: the samplers ask for the same voxels
  // again and again (the same bits as a fresh decomposition).
  Vector3<float> getPrincipalDirection(int x, int y, int z) const override;
  // Throws DTIFatalError for an index outside the grid.
  void setTensor(int x, int y, int z, const double* six);

 private:
  std::vector<double> _data;
  mutable std::vector<Vector3<float>> _direction;  // filled on first use
  mutable std::vector<unsigned char> _directionKnown;  // nine per voxel, row by row
};

}  // namespace legacy
