/*
 * Gives the mutations their common base: the weight check, the grid measures taken from the tensor
 * volume and the warning for growth that leaves the PDF-parameter grid. A derived class calls
 * setVolumes before it grows anything, because until then the step per voxel is zero.
 */
#include "legacy/sampler/DTIMutation.h"

#include <cmath>
#include <sstream>

#include "legacy/pathlib/DTIFatalError.h"
#include "legacy/sampler/DTISamplerGeometry.h"

namespace legacy {

DTIMutation::DTIMutation(double weight, DTIPathwayFactoryInterface* factory, double stepSize)
    : _weight(weight),
      _factory(factory),
      _step_size(stepSize),
      _step_per_voxel(3, 0.0f),
      _voxel_size(3, 1.0f) {
  // A negative or non-finite weight would make the chain's choice run off
  // its list of mutations.
  if (!std::isfinite(weight) || weight < 0) {
    std::ostringstream m;
    m << "A mutation's weight must be a finite number not below 0 (got " << weight << ").";
    throw DTIFatalError(m.str());
  }
}

void DTIMutation::setVolumes(const DTITensorVolumeInterface* tensors, const DTIScalarVolumeInterface* fa) {
  // Replaces the whole terms object, so regions or absorption values set earlier through terms()
  // are lost.
  _terms = DTIPathwayTerms(tensors, fa);
  _voxel_size = DTISamplerGeometry::voxelSize(tensors);
  _step_per_voxel = DTISamplerGeometry::stepPerVoxel(tensors, _step_size);
  _voxel3 = toVector3(_voxel_size);
  _step3 = toVector3(_step_per_voxel);
}

void DTIMutation::noteOffGrid(const DTIPathwayInterface* path, const Vector3<float>& pos) {
  // The count rises on each call, but only the first call, which finds 0, goes on to print.
  if (_off_grid_proposals++ > 0) return;
  *_log << "Warning: " << _name << ": a growth stepped off the PDF parameters' grid; the proposal is refused as "
        << "out of bounds (later ones are counted, not printed).\n"
        << "Printing offensive path!\n";
  for (const Vector3<float>& p : path->points()) *_log << "p.x: " << p.x << "p.y: " << p.y << "p.z: " << p.z << "\n";
  *_log << "p.x: " << pos.x << "p.y: " << pos.y << "p.z: " << pos.z << "\n";
}

}  // namespace legacy
