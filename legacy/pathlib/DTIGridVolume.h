// What the three older volumes share: the grid size, the voxel size and the
// element index (x fastest, then y, then z).
#pragma once

#include <cstddef>

namespace legacy {

template <class Interface>
class DTIGridVolume : public Interface {
 public:
  void getDimension(unsigned int& x, unsigned int& y, unsigned int& z) const override {
    x = _dim[0];
    y = _dim[1];
    z = _dim[2];
  }
  void getVoxelSize(double& x, double& y, double& z) const override {
    x = _voxel[0];
    y = _voxel[1];
    z = _voxel[2];
  }
  void getVoxelSize(float& x, float& y, float& z) const override {
    x = static_cast<float>(_voxel[0]);
    y = static_cast<float>(_voxel[1]);
    z = static_cast<float>(_voxel[2]);
  }

 protected:
  DTIGridVolume() = default;
  DTIGridVolume(unsigned x, unsigned y, unsigned z, double vx, double vy, double vz)
      : _dim{x, y, z}, _voxel{vx, vy, vz} {}

  // Public in the volumes whose voxel size is set after construction.
  virtual void setVoxelSize(double x, double y, double z) {
    _voxel[0] = x;
    _voxel[1] = y;
    _voxel[2] = z;
  }
  virtual void setVoxelSize(float x, float y, float z) { setVoxelSize(double(x), double(y), double(z)); }

  std::size_t voxels() const { return static_cast<std::size_t>(_dim[0]) * _dim[1] * _dim[2]; }
  std::size_t index(int x, int y, int z) const {
    return static_cast<std::size_t>(x) + _dim[0] * (static_cast<std::size_t>(y) + _dim[1] * static_cast<std::size_t>(z));
  }
  bool contains(int x, int y, int z) const {
    return x >= 0 && y >= 0 && z >= 0 && static_cast<unsigned>(x) < _dim[0] && static_cast<unsigned>(y) < _dim[1] &&
           static_cast<unsigned>(z) < _dim[2];
  }

  unsigned _dim[3] = {0, 0, 0};
  double _voxel[3] = {0, 0, 0};
};

}  // namespace legacy
