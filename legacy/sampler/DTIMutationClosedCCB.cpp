#include "legacy/sampler/DTIMutationClosedCCB.h"

#include <cmath>
#include <limits>
#include <sstream>

#include "legacy/pathlib/DTIFatalError.h"
#include "legacy/pathlib/DTIMath.h"
#include "legacy/pathlib/DTIVoxelLookup.h"
#include "legacy/sampler/DTIProbTractUtils.h"
#include "legacy/sampler/DTISamplerGeometry.h"

namespace legacy {

namespace {

using Geo = DTISamplerGeometry;

// A position is usable for the PDF-parameter draws when it lies in that
// volume and its voxel has an axis (components 0-2 not all zero).
bool pdfUsable(const DTIVectorVolumeInterface* pdf, const DTIVector& p) {
  DTIVoxel v;
  if (!pdf->inBounds(p) || !DTIVoxelLookup::nearest(*pdf, p, v)) return false;
  const float* e = pdf->getVectorElements(v.x, v.y, v.z);
  return e && !(e[0] == 0 && e[1] == 0 && e[2] == 0);
}

// A zero inverse temperature takes nothing, not 0 times minus infinity.
double scaled(double b, double term) { return b == 0 ? 0.0 : b * term; }

DTIVector pointOf(const DTIPathwayInterface* path, int i) {
  const Vector3<float>& p = path->points()[static_cast<std::size_t>(i)];
  return makeVector(p.x, p.y, p.z);
}

std::string offensivePath(const DTIPathwayInterface* path, const DTIVector& pos) {
  std::ostringstream m;
  m << "Printing offensive path!\n";
  for (const Vector3<float>& p : path->points()) m << "p.x: " << p.x << "p.y: " << p.y << "p.z: " << p.z << "\n";
  m << "p.x: " << pos[0] << "p.y: " << pos[1] << "p.z: " << pos[2];
  return m.str();
}

}  // namespace

DTIMutationClosedCCB::DTIMutationClosedCCB(double weight, DTIPathwayFactoryInterface* factory,
                                           const DTITensorVolumeInterface* tensors,
                                           const DTIScalarVolumeInterface* fa, const DTIVectorVolumeInterface* pdf,
                                           double stepSize)
    : DTIMutation(weight, factory, stepSize) {
  _name = "ESR Mutation";
  _restart = true;
  _pdf = pdf;
  setVolumes(tensors, fa);
}

void DTIMutationClosedCCB::setMaxStartPointDraws(unsigned long n) {
  if (n == 0) throw DTIFatalError("The start point search needs at least one draw.");
  _max_start_draws = n;
}

double DTIMutationClosedCCB::proposeMutation(const std::shared_ptr<DTIPathway>& current,
                                             std::shared_ptr<DTIPathway>& proposed, double invTemp) {
  proposed = nullptr;
  _last_refusal.clear();
  _use_absorption = true;
  const DTIVector& es = _terms.endSize();
  _end_box_empty = es[0] + es[1] + es[2] == 0.0f;
  DTIVector start;
  unsigned startIndex = 0;
  bool fromFront = false;
  if (setupGrow(current.get(), start, startIndex, fromFront) != 0) {
    proposed = current;
    return 1;
  }
  std::shared_ptr<DTIPathway> grown;
  double logq = 0;
  if (goGrow(current.get(), grown, start, logq, startIndex, fromFront)) {
    proposed = current;
    return 1;
  }
  proposed = grown;
  if (_accept_all) return 1;
  double ratio = 0;
  calcLogGrowTransRatio(current.get(), grown.get(), ratio, logq, startIndex, invTemp, fromFront);
  return ratio;
}

bool DTIMutationClosedCCB::getStartpoint(const DTIPathwayInterface* current, DTIVector& startPoint,
                                         unsigned& startIndex, bool& fromFront, unsigned long& budget) {
  const double u = DTIMath::randzeroone();
  const int n = current ? current->getNumPoints() : 0;
  // A pathway of fewer than 6 points has no cut of 5 or more nodes: it is
  // regrown from a seed.
  if (current && !_accept_all && u >= kRestartProbability && n >= 6) {
    const unsigned L = DTIProbTractUtils::drawClosedFormLength(8, 5, static_cast<unsigned>(n - 1));
    if (DTIMath::randzeroone() >= 0.5) {
      fromFront = true;
      startIndex = L;
    } else {
      fromFront = false;
      startIndex = static_cast<unsigned>(n) - L - 1;
    }
    startPoint = Geo::toVoxels(pointOf(current, static_cast<int>(startIndex)), _voxel_size);
    return true;
  }
  startIndex = 0;
  fromFront = false;
  const double t = _terms.startValid() ? _terms.absorptionThreshold() : -_terms.absorptionThreshold();
  while (budget > 0) {
    --budget;
    _start_seeds->getNextSeed(startPoint);
    const double r =
        DTIProbTractUtils::computeCCBAbsorptionRate(_terms.fa(), startPoint, _terms.startPos(), _terms.startSize(), 0, t);
    if (DTIMath::randzeroone() <= r) return true;
  }
  return false;
}

int DTIMutationClosedCCB::setupGrow(const DTIPathwayInterface* current, DTIVector& startPoint, unsigned& startIndex,
                                    bool& fromFront) {
  if (!_start_seeds) return 1;
  unsigned long budget = _max_start_draws;
  while (budget > 0) {
    --budget;
    if (!getStartpoint(current, startPoint, startIndex, fromFront, budget)) break;
    if (!_pdf || pdfUsable(_pdf, startPoint)) return 0;
  }
  ++_start_searches_exhausted;
  std::ostringstream m;
  m << "no usable start point in " << _max_start_draws << " draws (start region at " << _terms.startPos()[0] << ", "
    << _terms.startPos()[1] << ", " << _terms.startPos()[2] << ", size " << _terms.startSize()[0] << ", "
    << _terms.startSize()[1] << ", " << _terms.startSize()[2]
    << (_terms.startValid() ? ", mask voxels only" : "") << ")";
  _last_refusal = m.str();
  return 2;
}

bool DTIMutationClosedCCB::goGrow(const DTIPathwayInterface* current, std::shared_ptr<DTIPathway>& proposed,
                                  DTIVector& startPoint, double& logq, unsigned startIndex, bool fromFront) {
  if (startIndex > 0 && current) {
    proposed = current->deepCopy(_factory);
    ::DTIPathway& s = proposed->store();
    const int n = s.getNumPoints();
    const int k = static_cast<int>(startIndex);
    if (fromFront) {
      if (k > 0) s.remove(0, k);
    } else if (k + 1 < n) {
      s.remove(k + 1, n);
    }
  } else {
    proposed = _factory->createPathway(PATHWAY_ALGORITHM_METROPOLIS);
    proposed->append(Geo::toMillimetres(startPoint, _voxel_size));
  }
  DTIVector prev = fromFront ? DTIProbTractUtils::initFirstDir(true, proposed.get(), 0, 0, startPoint, _voxel_size)
                             : DTIProbTractUtils::initFirstDir(false, proposed.get(), startIndex, -1, startPoint,
                                                               _voxel_size);
  logq = getLogProbStartpoint(current, startPoint, startIndex, fromFront);

  const DTIVector& boxPos = fromFront ? _terms.startPos() : _terms.endPos();
  const DTIVector& boxSize = fromFront ? _terms.startSize() : _terms.endSize();
  const bool valid = fromFront ? _terms.startValid() : _terms.endValid();
  const double t = valid ? _terms.absorptionThreshold() : -_terms.absorptionThreshold();
  const DTITensorVolumeInterface* tensors = _terms.tensors();
  const DTIScalarVolumeInterface* fa = _terms.fa();
  DTIVector pos = startPoint.copy();
  for (;;) {
    DTIVector dir;
    double lp = 0;
    const bool drawn =
        _pdf ? DTIProbTractUtils::drawTangentFromClosedCCBSph(_pdf, pos, prev, dir, lp, _weight_type, 0,
                                                              DTIPathwayTerms::kLinMidCl, DTIPathwayTerms::kLinWidthCl,
                                                              DTIPathwayTerms::kUniformS)
             : DTIProbTractUtils::drawTangentFromClosedCCB(tensors, fa, pos, prev, dir, lp, _weight_type, false, kStd);
    if (!drawn) return true;  // no density here: as a step out of the volume
    logq += lp;
    ++_growth_steps;
    pos = Geo::advance(pos, _step_per_voxel, dir);
    prev = dir;
    if (_pdf) {
      if (!_pdf->inBounds(pos)) throw DTIFatalError(offensivePath(proposed.get(), pos));
      if (!pdfUsable(_pdf, pos)) return true;
    }
    if (!inBounds(pos, tensors)) return true;
    const DTIVector mm = Geo::toMillimetres(pos, _voxel_size);
    if (fromFront)
      proposed->store().prepend(toVector3(mm));
    else
      proposed->store().append(toVector3(mm));
    const int count = proposed->getNumPoints();
    bool absorbed = false;
    if (count >= static_cast<long>(_min_nodes)) {
      const double r = DTIProbTractUtils::computeCCBAbsorptionRate(fa, pos, boxPos, boxSize, 0, t);
      if (DTIMath::randzeroone() < r) {
        logq += std::log(r);
        absorbed = true;
      } else {
        logq += std::log(1 - r);
      }
    }
    if (count > static_cast<long>(_max_nodes)) {
      if (_end_box_empty) break;
      return true;
    }
    if (absorbed) break;
  }
  if (fromFront) return !Geo::inBox(pos, _terms.startPos(), _terms.startSize());
  if (_end_box_empty) return false;
  return !Geo::inBox(pos, _terms.endPos(), _terms.endSize());
}

double DTIMutationClosedCCB::getLogProbStartpoint(const DTIPathwayInterface* path, const DTIVector&,
                                                  unsigned startIndex, bool fromFront) {
  if (startIndex == 0) return path ? std::log(0.5) : 0.0;
  const unsigned n = path ? static_cast<unsigned>(path->getNumPoints()) : 0;
  const unsigned m = fromFront ? startIndex : n - startIndex - 1;
  return std::log(DTIProbTractUtils::getProbDrawClosedFormLength(m, 8, 5, n));
}

int DTIMutationClosedCCB::calcLogGrowTransRatio(DTIPathwayInterface* current, DTIPathwayInterface* proposed,
                                                double& ratio, double logqForward, unsigned startIndex,
                                                double invTemp, bool fromFront) {
  const double t = _terms.absorptionThreshold();
  double reverse;
  if (fromFront) {
    const long inCur = static_cast<long>(startIndex) + proposed->getNumPoints() - (current ? current->getNumPoints() : 0);
    reverse = getPrevPathLogProb(current, proposed, _terms.tensors(), _terms.fa(), _pdf, _terms.startPos(),
                                 _terms.startSize(), _terms.startValid(), _voxel_size, _weight_type, _min_nodes, t,
                                 startIndex, static_cast<unsigned>(inCur < 0 ? 0 : inCur), true,
                                 DTIPathwayTerms::kLinMidCl, DTIPathwayTerms::kLinWidthCl, DTIPathwayTerms::kUniformS);
  } else {
    reverse = getPrevPathLogProb(current, proposed, _terms.tensors(), _terms.fa(), _pdf, _terms.endPos(),
                                 _terms.endSize(), _terms.endValid(), _voxel_size, _weight_type, _min_nodes, t,
                                 startIndex, startIndex, false, DTIPathwayTerms::kLinMidCl,
                                 DTIPathwayTerms::kLinWidthCl, DTIPathwayTerms::kUniformS);
  }
  const double absorption = _terms.absorption(proposed) - (current ? _terms.absorption(current) : 0.0);
  ratio = scaled(invTemp, reverse - logqForward) + scaled(invTemp, absorption) +
          _terms.weightedDifference(proposed, current, _weight_type, invTemp, _terms.smoothnessStd(), _pdf);
  return 0;
}

double DTIMutationClosedCCB::getPrevPathLogProb(const DTIPathwayInterface* prev, const DTIPathwayInterface* cur,
                                                const DTITensorVolumeInterface* tensors,
                                                const DTIScalarVolumeInterface* fa,
                                                const DTIVectorVolumeInterface* pdf, const DTIVector& boxPos,
                                                const DTIVector& boxSize, bool boxValid, const DTIVector& voxelSize,
                                                DTIPathWeight weightType, unsigned minNodes, double faThreshold,
                                                unsigned startIndex, unsigned startIndexInCur, bool fromFront,
                                                double linMidCl, double linWidthCl, double uniformS) {
  if (!prev) return 0;
  const int n = prev->getNumPoints();
  const int k = static_cast<int>(startIndex);
  // A cut point that prev does not have: prev cannot come from that cut.
  if (k < 0 || k >= n) return -std::numeric_limits<double>::infinity();
  DTIVector pos = Geo::toVoxels(pointOf(prev, k), voxelSize);
  double lp = getLogProbStartpoint(cur, pos, startIndexInCur, fromFront);
  DTIVector dir = fromFront ? DTIProbTractUtils::initFirstDir(true, prev, 0, k, pos, voxelSize)
                            : DTIProbTractUtils::initFirstDir(false, prev, startIndex, -1, pos, voxelSize);
  const double t = boxValid ? faThreshold : -faThreshold;
  const int steps = fromFront ? k : n - 1 - k;
  for (int s = 0; s < steps; ++s) {
    const int next = fromFront ? k - 1 - s : k + 1 + s;
    const long j = fromFront ? s + 1 : k + 1 + s;
    const DTIVector nextMM = pointOf(prev, next);
    const DTIVector d = Geo::direction(Geo::toMillimetres(pos, voxelSize), nextMM);
    double l = 0;
    if (pdf)
      DTIProbTractUtils::calcProbFromClosedCCBSph(pdf, pos, dir, d, l, weightType, 0, linMidCl, linWidthCl, uniformS);
    else
      DTIProbTractUtils::calcProbFromClosedCCB(tensors, fa, pos, dir, d, l, weightType, false, kStd);
    lp += l;
    dir = d;
    pos = Geo::toVoxels(nextMM, voxelSize);
    if (j >= static_cast<long>(minNodes)) {
      const double r = DTIProbTractUtils::computeCCBAbsorptionRate(fa, pos, boxPos, boxSize, 0, t);
      lp += s == steps - 1 ? std::log(r) : std::log(1 - r);
    }
  }
  return lp;
}

}  // namespace legacy
