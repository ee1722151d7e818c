// The abstract interfaces of the older volumes, which tracers, proposals and
// statistics take: grid size, voxel size, the bounds test, and per kind the
// element access. Positions are in voxel units (voxel centres at whole numbers).
#pragma once

#include <tnt_array1d.h>
#include <tnt_array2d.h>

#include "legacy/pathlib/DTIVector.h"

namespace legacy {

class DTIVolumeInterface {
 public:
  virtual void getDimension(unsigned int& x, unsigned int& y, unsigned int& z) const = 0;
  // 0 <= p <= dim - 1 on every axis (closed, single precision). A coordinate
  // that is not a number fails: a zero-length step makes one.
  virtual bool inBounds(const DTIVector& p) const;
  virtual void getVoxelSize(double& x, double& y, double& z) const = 0;
  virtual void getVoxelSize(float& x, float& y, float& z) const = 0;
  virtual ~DTIVolumeInterface() = default;
};

class DTIScalarVolumeInterface : public DTIVolumeInterface {
 public:
  // No range check: callers keep the index inside the grid (DTIVoxelLookup).
  virtual double getScalar(int x, int y, int z) const = 0;
};

class DTITensorVolumeInterface : public DTIVolumeInterface {
 public:
  virtual TNT::Array2D<double> getTensorInterpolate(const DTIVector& p) const = 0;
  // The voxel's 3x3 matrix, sharing the volume's elements. No range check.
  virtual TNT::Array2D<double> getTensor(int x, int y, int z) const = 0;
  // The voxel's nine elements, row by row, without building an array (the
  // samplers' lookups allocate nothing). No range check.
  virtual const double* getTensorElements(int x, int y, int z) const = 0;
  // The unit eigenvector of the voxel's eigenvalue of largest magnitude (NaN
  // components for a tensor that is not finite). No range check.
  virtual Vector3<float> getPrincipalDirection(int x, int y, int z) const = 0;
};

class DTIVectorVolumeInterface : public DTIVolumeInterface {
 public:
  virtual DTIVector getVectorInterpolate(const DTIVector& p) const = 0;
  virtual TNT::Array1D<float> getVector(int x, int y, int z) const = 0;
  virtual TNT::Array1D<short> getShortVector(int x, int y, int z) const = 0;
  // Length of every voxel's vector (0 for an empty volume).
  virtual int getVectorLength() const = 0;
  // The voxel's elements when the volume holds floats, else null; no range
  // check, no allocation.
  virtual const float* getVectorElements(int x, int y, int z) const = 0;
};

}  // namespace legacy
