/*
 * Regrows one end of a pathway, or a whole pathway from a seed, and weighs the result for the
 * chain's acceptance test. proposeMutation gets a start point from setupGrow, which repeats
 * getStartpoint until the point is usable; goGrow then extends a pathway step by step and sums the
 * log probability of its draws. calcLogGrowTransRatio sets that sum against the one
 * getPrevPathLogProb finds for the opposite move and adds the pathway terms. Positions are in
 * voxels while growing and in millimetres once stored. The seed source, node limits and regions
 * must be set before the first proposal.
 */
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
bool pdfUsable(const DTIVectorVolumeInterface* pdf, const Vector3<float>& p) {
  // Callers rule out a null pdf first, since it is dereferenced here.
  DTIVoxel v;
  if (!Geo::inGrid(pdf, p) || !DTIVoxelLookup::nearest(*pdf, p, v)) return false;
  const float* e = pdf->getVectorElements(v.x, v.y, v.z);
  return e && !(e[0] == 0 && e[1] == 0 && e[2] == 0);
}

// A zero inverse temperature takes nothing, not 0 times minus infinity.
double scaled(double b, double term) { return b == 0 ? 0.0 : b * term; }

// Stored points are in millimetres, so the caller still converts the result to voxels; i is not
// range-checked.
DTIVector pointOf(const DTIPathwayInterface* path, int i) {
  const Vector3<float>& p = path->points()[static_cast<std::size_t>(i)];
  return makeVector(p.x, p.y, p.z);
}

}  // namespace

DTIMutationClosedCCB::DTIMutationClosedCCB(double weight, DTIPathwayFactoryInterface* factory,
                                           const DTITensorVolumeInterface* tensors,
                                           const DTIScalarVolumeInterface* fa, const DTIVectorVolumeInterface* pdf,
                                           double stepSize)
    : DTIMutation(weight, factory, stepSize) {
  _name = "ESR Mutation";
  // A null current pathway is accepted: getStartpoint then draws a seed and goGrow creates the
  // pathway.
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
  // Worked out anew for each proposal, because the regions can be changed through terms() in
  // between.
  _end_box_empty = es[0] + es[1] + es[2] == 0.0f;
  DTIVector start;
  unsigned startIndex = 0;
  bool fromFront = false;
  // Either nonzero code refuses the move: the current pathway itself goes back as the proposal, so
  // accepting it changes nothing.
  if (setupGrow(current.get(), start, startIndex, fromFront) != 0) {
    proposed = current;
    return 1;
  }
  std::shared_ptr<DTIPathway> grown;
  double logq = 0;
  // The partial pathway of a failed growth is dropped with grown and never reaches the caller.
  if (goGrow(current.get(), grown, start, logq, startIndex, fromFront)) {
    proposed = current;
    return 1;
  }
  proposed = grown;
  if (_accept_all) return 1;
  double ratio = 0;
  calcLogGrowTransRatio(current, grown, ratio, logq, startIndex, invTemp, fromFront);
  return ratio;
}

bool DTIMutationClosedCCB::getStartpoint(const DTIPathwayInterface* current, DTIVector& startPoint,
                                         unsigned& startIndex, bool& fromFront, unsigned long& budget) {
  // Drawn even when a restart is already certain; moving it behind the other conditions would
  // shift the later random draws of a seeded run.
  const double u = DTIMath::randzeroone();
  const int n = current ? current->getNumPoints() : 0;
  // A pathway of fewer than 6 points has no cut of 5 or more nodes: it is
  // regrown from a seed.
  if (current && !_accept_all && u >= kRestartProbability && n >= 6) {
    // L is the number of nodes to cut off, and startIndex is the node that stays as the growing
    // end. With 20 points and L = 7, a front cut gives index 7 (nodes 0 to 6 go) and a back cut
    // gives 20 - 7 - 1 = 12 (nodes 13 to 19 go).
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
  // The threshold is passed as negative when the start region is not limited to mask voxels;
  // goGrow and getPrevPathLogProb use the same sign rule.
  const double t = _terms.startValid() ? _terms.absorptionThreshold() : -_terms.absorptionThreshold();
  while (budget > 0) {
    --budget;
    _start_seeds->getNextSeed(startPoint);
    const double r =
        DTIProbTractUtils::computeCCBAbsorptionRate(_terms.fa(), startPoint, _terms.startPos(), _terms.startSize(), 0, t);
    // Rejection sampling: a seed with rate 0.25 is kept about one time in four, and each rejected
    // seed has already used up a draw.
    if (DTIMath::randzeroone() <= r) return true;
  }
  return false;
}

int DTIMutationClosedCCB::setupGrow(const DTIPathwayInterface* current, DTIVector& startPoint, unsigned& startIndex,
                                    bool& fromFront) {
  // Refused even if a cut would have been possible, because getStartpoint may choose a restart and
  // uses the seed source without a check.
  if (!_start_seeds) return 1;
  unsigned long budget = _max_start_draws;
  while (budget > 0) {
    // The budget is shared with getStartpoint: a round costs one draw and each seed tried in it
    // another, so a round with three seeds costs four. An unusable cut is simply drawn again, and
    // the new round may choose a restart instead.
    --budget;
    if (!getStartpoint(current, startPoint, startIndex, fromFront, budget)) break;
    if (!_pdf || pdfUsable(_pdf, toVector3(startPoint))) return 0;
  }
  ++_start_searches_exhausted;
  std::ostringstream m;
  m << "no usable start point in " << _max_start_draws << " draws (start region at " << _terms.startPos()[0] << ", "
    << _terms.startPos()[1] << ", " << _terms.startPos()[2] << ", size " << _terms.startSize()[0] << ", "
    << _terms.startSize()[1] << ", " << _terms.startSize()[2]
    << (_terms.startValid() ? ", mask voxels only" : "") << ")";
  // Kept for lastRefusal until the next proposeMutation clears it.
  _last_refusal = m.str();
  return 2;
}

bool DTIMutationClosedCCB::goGrow(const DTIPathwayInterface* current, std::shared_ptr<DTIPathway>& proposed,
                                  DTIVector& startPoint, double& logq, unsigned startIndex, bool fromFront) {
  using V3 = Vector3<float>;
  const V3 start = toVector3(startPoint);
  if (startIndex > 0 && current) {
    // The current pathway may also be held by the chain and the database, so the cut is made on a
    // deep copy.
    proposed = current->deepCopy(_factory);
    ::DTIPathway& s = proposed->store();
    const int n = s.getNumPoints();
    const int k = static_cast<int>(startIndex);
    // The cut node itself stays. After a front cut at 7, old node 7 is node 0 of the copy, which
    // is why initFirstDir gets index 0 below; after a back cut the node keeps its index.
    if (fromFront) {
      if (k > 0) s.remove(0, k);
    } else if (k + 1 < n) {
      s.remove(k + 1, n);
    }
  } else {
    proposed = _factory->createPathway(PATHWAY_ALGORITHM_METROPOLIS);
    proposed->store().append(Geo::toMillimetres(start, _voxel3));
  }
  V3 prev = fromFront ? DTIProbTractUtils::initFirstDir(true, proposed.get(), 0, 0, start, _voxel3)
                      : DTIProbTractUtils::initFirstDir(false, proposed.get(), startIndex, -1, start, _voxel3);
  logq = getLogProbStartpoint(current, startPoint, startIndex, fromFront);

  // Front growth heads for the start region, back growth for the end region.
  const V3 boxPos = toVector3(fromFront ? _terms.startPos() : _terms.endPos());
  const V3 boxSize = toVector3(fromFront ? _terms.startSize() : _terms.endSize());
  const bool valid = fromFront ? _terms.startValid() : _terms.endValid();
  const double t = valid ? _terms.absorptionThreshold() : -_terms.absorptionThreshold();
  const DTITensorVolumeInterface* tensors = _terms.tensors();
  const DTIScalarVolumeInterface* fa = _terms.fa();
  ::DTIPathway& grown = proposed->store();
  V3 pos = start;
  for (;;) {
    V3 dir;
    double lp = 0;
    // getPrevPathLogProb scores steps with the same choice of density and the same constants.
    // Change both together, or the forward and reverse probabilities no longer describe the same
    // move.
    const bool drawn =
        _pdf ? DTIProbTractUtils::drawTangentFromClosedCCBSph(_pdf, pos, prev, dir, lp, DTIPathwayTerms::kLinMidCl,
                                                              DTIPathwayTerms::kLinWidthCl, DTIPathwayTerms::kUniformS)
             : DTIProbTractUtils::drawTangentFromClosedCCB(tensors, fa, pos, prev, dir, lp, false, kStd);
    if (!drawn) return true;  // no density here: as a step out of the volume
    logq += lp;
    ++_growth_steps;
    pos = Geo::advance(pos, _step3, dir);
    prev = dir;
    if (_pdf) {
      // Tested before the tensor grid, so a step off both grids is still counted by noteOffGrid. A
      // voxel without an axis is refused without being counted.
      if (!Geo::inGrid(_pdf, pos)) {
        noteOffGrid(proposed.get(), pos);
        return true;
      }
      if (!pdfUsable(_pdf, pos)) return true;
    }
    if (!Geo::inGrid(tensors, pos)) return true;
    const V3 mm = Geo::toMillimetres(pos, _voxel3);
    // Prepending keeps the nodes ordered from the start region to the end region.
    if (fromFront)
      grown.prepend(mm);
    else
      grown.append(mm);
    const int count = grown.getNumPoints();
    bool absorbed = false;
    // Below the minimum node count the growth cannot be absorbed, so it may pass through the
    // region; with a minimum of 10, the tenth node is the first one tested.
    if (count >= static_cast<long>(_min_nodes)) {
      const double r = DTIProbTractUtils::computeCCBAbsorptionRate(fa, pos, boxPos, boxSize, t);
      // Both outcomes enter the sum: with r = 0.25, stopping adds log 0.25 = -1.386 and going on
      // adds log 0.75 = -0.288. The strict comparison keeps r = 0 from absorbing, so log(0) is not
      // taken here.
      if (DTIMath::randzeroone() < r) {
        logq += std::log(r);
        absorbed = true;
      } else {
        logq += std::log(1 - r);
      }
    }
    // Checked after the absorption draw: too long a pathway is refused even if just absorbed. With
    // an end region of size zero, the limit ends the growth instead.
    if (count > static_cast<long>(_max_nodes)) {
      if (_end_box_empty) break;
      return true;
    }
    if (absorbed) break;
  }
  // True means failure, so the test is negated: the last node has to lie inside the target region.
  // Back growth without an end region may stop anywhere.
  if (fromFront) return !Geo::inBox(pos, toVector3(_terms.startPos()), toVector3(_terms.startSize()));
  if (_end_box_empty) return false;
  return !Geo::inBox(pos, toVector3(_terms.endPos()), toVector3(_terms.endSize()));
}

double DTIMutationClosedCCB::getLogProbStartpoint(const DTIPathwayInterface* path, const DTIVector&,
                                                  unsigned startIndex, bool fromFront) {
  // When a current pathway exists, a restart takes log 0.5 in both the forward and the reverse
  // sum, and the two cancel in the ratio.
  if (startIndex == 0) return path ? std::log(0.5) : 0.0;
  const unsigned n = path ? static_cast<unsigned>(path->getNumPoints()) : 0;
  const unsigned m = fromFront ? startIndex : n - startIndex - 1;
  return std::log(DTIProbTractUtils::getProbDrawClosedFormLength(m, 8, 5, n));
}

int DTIMutationClosedCCB::calcLogGrowTransRatio(const std::shared_ptr<DTIPathway>& current,
                                                const std::shared_ptr<DTIPathway>& proposed, double& ratio,
                                                double logqForward, unsigned startIndex, double invTemp,
                                                bool fromFront) {
  // Passed without a sign; getPrevPathLogProb applies it from boxValid.
  const double t = _terms.absorptionThreshold();
  double reverse;
  if (fromFront) {
    // Index of the cut node in the proposed pathway, which shifts when the front grows by a
    // different number of nodes. With 20 current nodes, a cut at 7 and 18 proposed nodes it is 7 +
    // 18 - 20 = 5. A back cut leaves the index unchanged.
    const long inCur = static_cast<long>(startIndex) + proposed->getNumPoints() - (current ? current->getNumPoints() : 0);
    reverse = getPrevPathLogProb(current.get(), proposed.get(), _terms.tensors(), _terms.fa(), _pdf, _terms.startPos(),
                                 _terms.startSize(), _terms.startValid(), _voxel_size, _weight_type, _min_nodes, t,
                                 startIndex, static_cast<unsigned>(inCur < 0 ? 0 : inCur), true,
                                 DTIPathwayTerms::kLinMidCl, DTIPathwayTerms::kLinWidthCl, DTIPathwayTerms::kUniformS);
  } else {
    reverse = getPrevPathLogProb(current.get(), proposed.get(), _terms.tensors(), _terms.fa(), _pdf, _terms.endPos(),
                                 _terms.endSize(), _terms.endValid(), _voxel_size, _weight_type, _min_nodes, t,
                                 startIndex, startIndex, false, DTIPathwayTerms::kLinMidCl,
                                 DTIPathwayTerms::kLinWidthCl, DTIPathwayTerms::kUniformS);
  }
  const double absorption = _terms.absorptionDifference(proposed, current);
  // The first term compares the two directions of the move: a reverse sum of -10 against a forward
  // sum of -12 gives 2 before scaling.
  ratio = scaled(invTemp, reverse - logqForward) + scaled(invTemp, absorption) +
          _terms.weightedDifference(proposed, current, _weight_type, invTemp, _terms.smoothnessStd(), _pdf);
  return 0;
}

double DTIMutationClosedCCB::getPrevPathLogProb(const DTIPathwayInterface* prev, const DTIPathwayInterface* cur,
                                                const DTITensorVolumeInterface* tensors,
                                                const DTIScalarVolumeInterface* fa,
                                                const DTIVectorVolumeInterface* pdf, const DTIVector& boxPos,
                                                const DTIVector& boxSize, bool boxValid, const DTIVector& voxelSize,
                                                DTIPathWeight, unsigned minNodes, double faThreshold,
                                                unsigned startIndex, unsigned startIndexInCur, bool fromFront,
                                                double linMidCl, double linWidthCl, double uniformS) {
  using V3 = Vector3<float>;
  if (!prev) return 0;
  const auto& pts = prev->points();
  const int n = static_cast<int>(pts.size());
  const int k = static_cast<int>(startIndex);
  // A cut point that prev does not have: prev cannot come from that cut.
  if (k < 0 || k >= n) return -std::numeric_limits<double>::infinity();
  const V3 voxel = toVector3(voxelSize), bp = toVector3(boxPos), bs = toVector3(boxSize);
  V3 pos = Geo::toVoxels(pts[k], voxel);
  // Taken from cur, not prev, because the opposite move would cut the proposed pathway.
  double lp = getLogProbStartpoint(cur, DTIVector(), startIndexInCur, fromFront);
  // prev is still whole here, so the front cut lies at index k, where goGrow passes 0 for its
  // shortened copy.
  V3 dir = fromFront ? DTIProbTractUtils::initFirstDir(true, prev, 0, k, pos, voxel)
                     : DTIProbTractUtils::initFirstDir(false, prev, startIndex, -1, pos, voxel);
  const double t = boxValid ? faThreshold : -faThreshold;
  // The number of nodes that were cut off: with 20 nodes, 7 for a front cut at 7 and 20 - 1 - 12 =
  // 7 for a back cut at 12.
  const int steps = fromFront ? k : n - 1 - k;
  for (int s = 0; s < steps; ++s) {
    const int next = fromFront ? k - 1 - s : k + 1 + s;
    const long j = fromFront ? s + 1 : k + 1 + s;
    // Nothing is drawn: the direction is recovered from two neighbouring nodes, and its density
    // under the growth model is added.
    const V3 d = Geo::direction(Geo::toMillimetres(pos, voxel), pts[next]);
    double l = 0;
    if (pdf)
      DTIProbTractUtils::calcProbFromClosedCCBSph(pdf, pos, dir, d, l, linMidCl, linWidthCl, uniformS);
    else
      DTIProbTractUtils::calcProbFromClosedCCB(tensors, fa, pos, dir, d, l, false, kStd);
    lp += l;
    dir = d;
    pos = Geo::toVoxels(pts[next], voxel);
    if (j >= static_cast<long>(minNodes)) {
      const double r = DTIProbTractUtils::computeCCBAbsorptionRate(fa, pos, bp, bs, t);
      // The growth must survive each tested node and stop at the last one. A rate of 0 there makes
      // the whole sum minus infinity, as this growth could not have ended at that node.
      lp += s == steps - 1 ? std::log(r) : std::log(1 - r);
    }
  }
  return lp;
}

}  // namespace legacy
