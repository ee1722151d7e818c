// Seeds drawn uniformly strictly inside an axis-aligned box.
#pragma once

#include "DTISeedGenerator.h"

class DTIRandomSeedGenerator : public DTISeedGenerator {
 public:
  // position: the box's centre; size: its edge lengths. Throws
  // std::invalid_argument unless every size is a positive finite number (no
  // point could lie strictly inside, and the draw would never end).
  DTIRandomSeedGenerator(const Vector3<float>& position, const Vector3<float>& size);

  // Each coordinate uniform on the open interval (pos - size/2, pos + size/2).
  void getNextSeed(Vector3<float>& seed) override;
  void initialize() override {}
  bool finished() const override { return _progress > 0.9999; }
  Vector3<float> getPos() const override { return _position; }
  Vector3<float> getSize() const override { return _size; }
  double getProgress() const override { return _progress; }
  void setProgress(double progress) override { _progress = progress; }

 private:
  Vector3<float> _position;
  Vector3<float> _size;
  double _progress = 0.0;
};
