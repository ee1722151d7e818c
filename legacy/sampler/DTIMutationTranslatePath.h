// Moves every point of the pathway by one random vector of at most one voxel
// per axis (a uniform length times a uniform direction, scaled by the voxel
// size). The move is allowed only when the first point stays in the start
// box and the last in the end box; its ratio has no proposal term, as the
// shift is as likely as its reverse.
#pragma once

#include "legacy/sampler/DTIMutation.h"

namespace legacy {

class DTIMutationTranslatePath : public DTIMutation {
 public:
  DTIMutationTranslatePath(double weight, DTIPathwayFactoryInterface* factory, const DTITensorVolumeInterface* tensors,
                           const DTIScalarVolumeInterface* fa, const DTIVectorVolumeInterface* pdf, double stepSize);

  // No current pathway: proposed null, 0. Refused: proposed = current, 0.
  // Allowed: the translated pathway and A(new) - A(current), plus the prior
  // and likelihood differences the weight type takes (scaled by invTemp).
  double proposeMutation(const std::shared_ptr<DTIPathway>& current, std::shared_ptr<DTIPathway>& proposed,
                         double invTemp) override;

  // The shift of the last proposal, millimetres (zero before the first).
  const DTIVector& lastShift() const { return _last_shift; }

 private:
  DTIVector _last_shift;
};

}  // namespace legacy
