// A tracer produces one pathway per call of computeNextPath. The base holds
// the seed source, the pathway factory, the step length and the step per
// voxel of each axis.
//
// Seed sources are shared: the tracer, the regrowth mutations and the driver
// may hold the same one, which is freed once, by its last holder.
#pragma once

#include <memory>

#include "legacy/pathlib/DTIPathway.h"
#include "legacy/pathlib/DTISeedGenerator.h"
#include "legacy/pathlib/DTIVector.h"
#include "legacy/pathlib/DTIVolumeInterface.h"

namespace legacy {

class DTIPathTracer {
 public:
  // The step per voxel is stepSize over the volume's voxel size (single
  // precision), per axis.
  DTIPathTracer(int algorithmId, std::shared_ptr<DTISeedGenerator> seeds, DTIPathwayFactoryInterface* factory,
                const DTIVolumeInterface* volume, double stepSize);
  virtual ~DTIPathTracer() = default;
  DTIPathTracer(const DTIPathTracer&) = delete;
  DTIPathTracer& operator=(const DTIPathTracer&) = delete;

  // Initialises the seed source, when there is one.
  virtual void initialize();
  virtual void setSeedGenerator(std::shared_ptr<DTISeedGenerator> g) { _seeds = std::move(g); }
  // A pathway, or null when none could be made.
  virtual std::shared_ptr<DTIPathway> computeNextPath() = 0;

  // The closed-interval bounds test of the volume; false without a volume
  // or for a coordinate that is not a number.
  static bool inBounds(const DTIVector& p, const DTIVolumeInterface* volume) { return volume && volume->inBounds(p); }

  int getAlgorithmId() const { return _algorithm_id; }
  double getStepSize() const { return _step_size; }
  const DTIVector& getStepPerVoxel() const { return _step_per_voxel; }
  const std::shared_ptr<DTISeedGenerator>& getSeedGenerator() const { return _seeds; }

 protected:
  int _algorithm_id;
  std::shared_ptr<DTISeedGenerator> _seeds;
  double _step_size;
  DTIVector _step_per_voxel;
  DTIPathwayFactoryInterface* _factory;
};

}  // namespace legacy
