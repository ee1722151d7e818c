// A source of seed points in voxel coordinates (voxel (i, j, k) covers
// [i, i+1) x [j, j+1) x [k, k+1)). The caller reports progress; a source never
// changes it by itself.
#pragma once

#include "Vector3.h"

class DTISeedGenerator {
 public:
  virtual ~DTISeedGenerator() = default;
  virtual void getNextSeed(Vector3<float>& seed) = 0;
  virtual void initialize() = 0;
  virtual bool finished() const = 0;
  virtual Vector3<float> getPos() const = 0;
  virtual Vector3<float> getSize() const = 0;
  virtual double getProgress() const = 0;
  virtual void setProgress(double progress) = 0;
};
