// A scalar per voxel (fractional anisotropy, masks), with its voxel size.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "legacy/pathlib/DTIGridVolume.h"
#include "legacy/pathlib/DTIVolumeInterface.h"

namespace legacy {

class DTITensorVolume;

class DTIScalarVolume : public DTIGridVolume<DTIScalarVolumeInterface> {
 public:
  DTIScalarVolume() = default;
  // A zero-filled grid.
  DTIScalarVolume(unsigned xDim, unsigned yDim, unsigned zDim, double vx, double vy, double vz);

  double getScalar(int x, int y, int z) const override { return _data[index(x, y, z)]; }
  // Throws DTIFatalError for an index outside the grid.
  void setScalar(int x, int y, int z, double v);

  // Fractional anisotropy of every voxel of the tensors, on their grid and voxel size.
  static std::unique_ptr<DTIScalarVolume> compute(const DTITensorVolume* tensors);

  // Elements with x varying fastest, then y, then z (the NIfTI order).
  const std::vector<double>& elements() const { return _data; }
  std::vector<double>& elements() { return _data; }

 private:
  std::vector<double> _data;
};

}  // namespace legacy
