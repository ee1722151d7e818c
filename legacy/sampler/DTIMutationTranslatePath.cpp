/*
 * Proposes the same pathway shifted as a rigid body, so its shape and point count do not change.
 * proposeMutation tests the two shifted end points first and copies the whole pathway only once
 * both are accepted. It then returns the absorption difference plus the weighted prior and
 * likelihood differences as a log ratio.
 */
#include "legacy/sampler/DTIMutationTranslatePath.h"

#include "legacy/pathlib/DTIMath.h"
#include "legacy/sampler/DTISamplerGeometry.h"

namespace legacy {

DTIMutationTranslatePath::DTIMutationTranslatePath(double weight, DTIPathwayFactoryInterface* factory,
                                                   const DTITensorVolumeInterface* tensors,
                                                   const DTIScalarVolumeInterface* fa,
                                                   const DTIVectorVolumeInterface* pdf, double stepSize)
    : DTIMutation(weight, factory, stepSize), _last_shift(3, 0.0f) {
  _name = "Translate Mutation";
  _pdf = pdf;
  setVolumes(tensors, fa);
}

double DTIMutationTranslatePath::proposeMutation(const std::shared_ptr<DTIPathway>& current,
                                                 std::shared_ptr<DTIPathway>& proposed, double invTemp) {
  if (!current) {
    proposed = nullptr;
    return 0;
  }
  std::shared_ptr<DTIPathway> moved = _factory->createPathway(PATHWAY_ALGORITHM_METROPOLIS);
  const double u = DTIMath::randzeroone();
  const DTIVector s = DTIMath::rand_point_sphere();
  const DTIVector us = s * u;
  // Scaling by the voxel size turns voxels into millimetres, the unit of the points: a length of
  // 0.5 along (0.6, 0, 0.8) with 2 mm voxels shifts by (0.6, 0, 0.8) mm.
  const DTIVector shift = makeVector(us[0] * _voxel_size[0], us[1] * _voxel_size[1], us[2] * _voxel_size[2]);
  // Kept before the box test, so a refused shift is recorded too.
  _last_shift = shift;

  const int n = current->getNumPoints();
  const auto& pts = current->points();
  auto shifted = [&](int i) {
    return makeVector(pts[i].x + shift[0], pts[i].y + shift[1], pts[i].z + shift[2]);
  };
  // An empty pathway has no end points to test and counts as refused.
  bool allowed = n > 0;
  if (allowed) {
    const DTIVector first = DTISamplerGeometry::toVoxels(shifted(0), _voxel_size);
    const DTIVector last = DTISamplerGeometry::toVoxels(shifted(n - 1), _voxel_size);
    allowed = DTISamplerGeometry::inBox(last, _terms.endPos(), _terms.endSize()) &&
              DTISamplerGeometry::inBox(first, _terms.startPos(), _terms.startSize());
  }
  if (!allowed) {
    proposed = current;
    return 0;
  }
  const Vector3<float> v(shift[0], shift[1], shift[2]);
  moved->store().reservePoints(n);
  for (int i = 0; i < n; ++i) moved->store().append(pts[i] + v);
  proposed = moved;

  double ratio = _terms.absorptionDifference(moved, current);
  ratio += _terms.weightedDifference(moved, current, _weight_type, invTemp, _terms.smoothnessStd(), _pdf);
  return ratio;
}

}  // namespace legacy
