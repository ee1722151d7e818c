// Seeds uniform in a box (centre and edge lengths in voxel units): each
// coordinate pos + size * (rand() * 2^-31) - size / 2 in single precision,
// one rand() per axis in x, y, z order. A size of 0 gives the position itself.
#pragma once

#include "legacy/pathlib/DTISeedGenerator.h"

namespace legacy {

class DTIRandomSeedGenerator : public DTISeedGenerator {
 public:
  // Keeps copies of both vectors (a caller's later edits do not move the box).
  DTIRandomSeedGenerator(const DTIVector& pos, const DTIVector& size);

  // seed becomes a vector of three (its storage is replaced when shorter).
  void getNextSeed(DTIVector& seed) override;
  void initialize() override {}
  bool finished() const override { return _progress > 0.9999; }
  DTIVector getPos() const override { return _pos.copy(); }
  DTIVector getSize() const override { return _size.copy(); }
  double getProgress() const override { return _progress; }
  void setProgress(double progress) override { _progress = progress; }

 private:
  DTIVector _pos;
  DTIVector _size;
  double _progress = 0.0;
};

}  // namespace legacy
