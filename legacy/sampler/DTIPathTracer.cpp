/*
 * Fills the state that tracers share and initialises the seed source during construction, so a
 * derived tracer has to start its own extra initialisation itself.
 */
#include "legacy/sampler/DTIPathTracer.h"

#include "legacy/sampler/DTISamplerGeometry.h"

namespace legacy {

DTIPathTracer::DTIPathTracer(int algorithmId, std::shared_ptr<DTISeedGenerator> seeds,
                             DTIPathwayFactoryInterface* factory, const DTIVolumeInterface* volume, double stepSize)
    : _algorithm_id(algorithmId),
      _seeds(std::move(seeds)),
      _step_size(stepSize),
      _step_per_voxel(DTISamplerGeometry::stepPerVoxel(volume, stepSize)),
      _factory(factory) {
  // The base's own initialisation, not an override's.
  DTIPathTracer::initialize();
}

// A source set later through setSeedGenerator is not initialised until this is called again.
void DTIPathTracer::initialize() {
  if (_seeds) _seeds->initialize();
}

}  // namespace legacy
