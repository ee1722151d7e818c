/*
 * Grows pathways from a seed held in voxel units and hands their points to the pathway in
 * millimetres. computeNextPath checks the seed, then alternates grow and acceptPath until a
 * pathway passes or the tries run out. The two sums that grow builds from its draws are all that
 * acceptPath sees of a pathway.
 */
#include "legacy/sampler/DTIProbSTTTracer.h"

#include <cmath>

#include "legacy/pathlib/DTIFatalError.h"
#include "legacy/pathlib/DTIMath.h"
#include "legacy/pathlib/DTIStats.h"
#include "legacy/sampler/DTIProbTractUtils.h"
#include "legacy/sampler/DTISamplerGeometry.h"

namespace legacy {

DTIProbSTTTracer::DTIProbSTTTracer(int algorithmId, DTIPathwayFactoryInterface* factory,
                                   const DTITensorVolumeInterface* tensors, const DTIScalarVolumeInterface* fa,
                                   double stepSize)
    : DTIPathTracer(algorithmId, nullptr, factory, tensors, stepSize),
      _seed_point(3, 0.0f),
      _fa(fa),
      _volume(tensors),
      _end_pos(3, 0.0f),
      _end_size(3, 0.0f) {}

void DTIProbSTTTracer::setEndBox(const DTIVector& pos, const DTIVector& size) {
  _end_pos = pos.copy();
  _end_size = size.copy();
}

void DTIProbSTTTracer::setMaxAcceptTries(unsigned long n) {
  if (n == 0) throw DTIFatalError("The forward-step tracer needs at least one try per pathway.");
  _max_accept_tries = n;
}

// Equal sums return before a random number is used. Otherwise a difference of -0.693 passes about
// half the time.
bool DTIProbSTTTracer::acceptPath(double a, double b) {
  if (a - b == 0) return true;
  return a - b >= std::log(DTIMath::randzeroone());
}

std::shared_ptr<DTIPathway> DTIProbSTTTracer::grow(double& l1, double& l2) {
  std::shared_ptr<DTIPathway> path = _factory->createPathway(static_cast<DTIPathwayAlgorithm>(_algorithm_id));
  const DTIVector voxel = DTISamplerGeometry::voxelSize(_volume);
  path->append(DTISamplerGeometry::toMillimetres(_seed_point, voxel));
  // With a limit of 0 or 1 nodes the loop does not run and the pathway is the seed alone.
  const long steps = static_cast<long>(_max_nodes) - 1;
  DTIVector q = _seed_point.copy();
  DTIVector t(3, 0.0f), a(3, 0.0f);
  l1 = l2 = 0;
  for (long j = 0; j < steps; ++j) {
    DTIVector next;
    double w1 = 0, w2 = 0;
    if (!DTIProbTractUtils::drawTangentFromScaledPost(_volume, _fa, q, t, next, w1, w2, _weight_type)) return nullptr;
    ++_growth_steps;
    l1 += w1;
    l2 += w2;
    t = next;
    // Under LIKE the draw ignores the previous direction, so it is turned here to lie within a
    // right angle of the last step; a starts as zero, which leaves the first draw as it is.
    if (_weight_type == LIKE) {
      if (dproduct(t, a) < 0) t = -t;
      a = t;
    }
    q = DTISamplerGeometry::advance(q, _step_per_voxel, t);
    if (!inBounds(q, _volume)) return nullptr;
    path->append(DTISamplerGeometry::toMillimetres(q, voxel));
    // The point is already appended, so an absorbed pathway ends on it.
    if (_use_absorption) {
      const double r = DTIStats::computeLocalAbsorptionRate(_fa, q, _end_pos, _end_size, 0, kAbsorptionThreshold);
      if (r > DTIMath::randzeroone()) break;
    }
  }
  return path;
}

std::shared_ptr<DTIPathway> DTIProbSTTTracer::computeNextPath() {
  _tries_exhausted = false;
  // Checked in every build: a start region reaching outside the volume gives
  // seeds the tracer has no pathway for.
  if (!inBounds(_seed_point, _volume)) return nullptr;
  for (unsigned long tries = 0; tries < _max_accept_tries; ++tries) {
    double l1 = 0, l2 = 0;
    std::shared_ptr<DTIPathway> path = grow(l1, l2);
    // A failed growth ends the call at once; a rejected pathway uses up a try.
    if (!path) return nullptr;
    if (acceptPath(l1, l2)) return path;
  }
  _tries_exhausted = true;
  return nullptr;
}

}  // namespace legacy
