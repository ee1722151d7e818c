// Seeds drawn uniformly inside a voxel picked at random from a list of voxels
// (the voxels of one labelled region).
#pragma once

#include "DTISeedGenerator.h"

#include <vector>

class DTIRandomSeedGeneratorMask : public DTISeedGenerator {
 public:
  explicit DTIRandomSeedGeneratorMask(int label) : _label(label) {}

  // A point in listed voxel round((n-1) u); (-1, -1, -1), without drawing,
  // when the list is empty.
  void getNextSeed(Vector3<float>& seed) override;
  void initialize() override {}
  bool finished() const override { return _progress > 0.9999; }
  Vector3<float> getPos() const override { return Vector3<float>(-1, -1, -1); }
  Vector3<float> getSize() const override { return Vector3<float>(-1, -1, -1); }
  double getProgress() const override { return _progress; }
  void setProgress(double progress) override { _progress = progress; }

  int getLabel() const { return _label; }
  std::size_t numVoxels() const { return _voxel_list.size(); }
  const std::vector<Vector3<float>>& getVoxelList() const { return _voxel_list; }
  void addVoxel(const Vector3<float>& voxel) { _voxel_list.push_back(voxel); }

  // Voxel indices (i, j, k) as floats; the owner appends to it directly.
  std::vector<Vector3<float>> _voxel_list;

 private:
  int _label;
  double _progress = 0.0;
};
