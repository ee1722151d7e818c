// The older seed sources, on DTIVector positions in voxel units.
#pragma once

#include "legacy/pathlib/DTIVector.h"

namespace legacy {

class DTISeedGenerator {
 public:
  virtual ~DTISeedGenerator() = default;
  virtual void getNextSeed(DTIVector& seed) = 0;
  virtual void initialize() = 0;
  virtual bool finished() const = 0;
  virtual DTIVector getPos() const = 0;
  virtual DTIVector getSize() const = 0;
  virtual double getProgress() const = 0;
  virtual void setProgress(double progress) = 0;
};

}  // namespace legacy
