// The forward-step tracer: from the seed point it grows a pathway step by
// step, each direction drawn from the local scaled posterior, and accepts
// the finished pathway with probability min(1, exp(L1 - L2)) of the summed
// weights of the draws; a rejected pathway is grown again from the same seed.
#pragma once

#include "legacy/sampler/DTIPathTracer.h"
#include "pathlib/DTITractParamsFile.h"  // DTIPathWeight

namespace legacy {

class DTIProbSTTTracer : public DTIPathTracer {
 public:
  static constexpr double kAbsorptionThreshold = 0.19;

  DTIProbSTTTracer(int algorithmId, DTIPathwayFactoryInterface* factory, const DTITensorVolumeInterface* tensors,
                   const DTIScalarVolumeInterface* fa, double stepSize);

  // A new pathway of 1 to maximum-nodes points starting at the seed, or null
  // when the seed lies outside the tensor volume, a step leaves it, a draw
  // finds no density, or no pathway was accepted in the allowed tries.
  std::shared_ptr<DTIPathway> computeNextPath() override;

  // true when a - b is 0, else when a - b >= log(u) for a uniform u.
  static bool acceptPath(double a, double b);

  void setSeedPoint(const DTIVector& p) { _seed_point = p.copy(); }
  const DTIVector& getSeedPoint() const { return _seed_point; }
  void setPathWeightType(DTIPathWeight t) { _weight_type = t; }
  void setEndBox(const DTIVector& pos, const DTIVector& size);
  void setMaxNodes(unsigned n) { _max_nodes = n; }
  void setUseAbsorption(bool a) { _use_absorption = a; }
  // Pathways grown by one call before it gives up (at least 1).
  void setMaxAcceptTries(unsigned long n);
  unsigned long getMaxAcceptTries() const { return _max_accept_tries; }
  // Whether the last call gave up on its tries (as opposed to any other null).
  bool acceptTriesExhausted() const { return _tries_exhausted; }
  // Steps grown (directions drawn and placed) since construction.
  unsigned long long growthSteps() const { return _growth_steps; }

 private:
  // Grows one pathway; null when a step leaves the volume or a draw fails.
  std::shared_ptr<DTIPathway> grow(double& l1, double& l2);

  DTIPathWeight _weight_type = UNIF;
  DTIVector _seed_point;
  const DTIScalarVolumeInterface* _fa;
  const DTITensorVolumeInterface* _volume;
  DTIVector _end_pos, _end_size;
  unsigned _max_nodes = 0;
  bool _use_absorption = false;
  unsigned long _max_accept_tries = 100000;
  bool _tries_exhausted = false;
  unsigned long long _growth_steps = 0;
};

}  // namespace legacy
