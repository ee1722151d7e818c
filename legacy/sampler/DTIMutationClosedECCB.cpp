/*
 * Regrows a stretch of a pathway between two fixed end points and returns the log ratio a
 * Metropolis step needs. proposeMutation drives one attempt: setupGrow chooses the ends and the
 * new node count, goGrow places the nodes while summing the log probability of its draws in logq,
 * and calcLogGrowTransRatio sets that sum against the reverse move. The reverse is scored by
 * replaying the old pathway in the order goGrow uses, so the two loops must stay in step. A
 * negative endI stands for the whole pathway throughout.
 */
#include "legacy/sampler/DTIMutationClosedECCB.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "legacy/pathlib/DTIFatalError.h"
#include "legacy/pathlib/DTIMath.h"
#include "legacy/sampler/DTIProbTractUtils.h"
#include "legacy/sampler/DTISamplerGeometry.h"

namespace legacy {

namespace {

using Geo = DTISamplerGeometry;
constexpr double kInf = std::numeric_limits<double>::infinity();

DTIVector pointOf(const DTIPathwayInterface* path, int i) {
  const Vector3<float>& p = path->points()[static_cast<std::size_t>(i)];
  return makeVector(p.x, p.y, p.z);
}

// |b - a| in millimetres, single precision (as DTIVector's abs).
template <class V>
float distanceMM(const V& a, const V& b, const V& voxel) {
  float s = 0;
  for (int i = 0; i < 3; ++i) {
    const float d = (b[i] - a[i]) * voxel[i];
    s += d * d;
  }
  return std::sqrt(s);
}

// The node-count bounds both the draw and its probability use: need (the
// nodes the distance asks for, raised to the minimum the rest of the pathway
// leaves) and upper (what the maximum leaves for the segment).
void nodeBounds(int prevN, int removeN, long& need, long& upper, unsigned minNodes, unsigned maxNodes) {
  // A pathway of 30 nodes losing 7 keeps 23. With a maximum of 50 the segment may have up to 27
  // nodes; with a minimum of 30 a need of 6 is raised to 7, as 6 + 23 falls one short. Without a
  // previous pathway nothing is kept and the limits apply to the segment itself.
  if (prevN > 0) {
    const long kept = static_cast<long>(prevN) - removeN;
    upper = static_cast<long>(maxNodes) - kept;
    if (need + kept < static_cast<long>(minNodes)) need = static_cast<long>(minNodes) - kept;
  } else {
    upper = maxNodes;
    need = std::max(need, static_cast<long>(minNodes));
  }
}

}  // namespace

DTIMutationClosedECCB::DTIMutationClosedECCB(double weight, DTIPathwayFactoryInterface* factory,
                                             const DTITensorVolumeInterface* tensors,
                                             const DTIScalarVolumeInterface* fa, double stepSize)
    : DTIMutation(weight, factory, stepSize) {
  _name = "ISR Mutation";
  _restart = true;  // the driver clears it: never used for a first pathway
  setVolumes(tensors, fa);
}

double DTIMutationClosedECCB::proposeMutation(const std::shared_ptr<DTIPathway>& current,
                                              std::shared_ptr<DTIPathway>& proposed, double invTemp) {
  proposed = nullptr;
  _use_absorption = true;
  DTIVector a, b;
  unsigned startI = 0, numGrow = 0;
  int endI = -1;
  if (setupGrow(current.get(), a, b, startI, endI, numGrow) != 0) {
    proposed = current;
    return 1;
  }
  std::shared_ptr<DTIPathway> grown;
  double logq = 0;
  if (goGrow(current.get(), grown, a, b, logq, startI, endI, numGrow) != 0) {
    // goGrow may have left a half-filled pathway in grown; it is dropped here and does not reach
    // the caller.
    proposed = current;
    return 1;
  }
  proposed = grown;
  double ratio = 0;
  calcLogGrowTransRatio(current, grown, ratio, startI, endI, logq, invTemp);
  return ratio;
}

void DTIMutationClosedECCB::getEndPoints(const DTIPathwayInterface* current, DTIVector& a, DTIVector& b,
                                         unsigned& startI, int& endI) {
  const int n = current ? current->getNumPoints() : 0;
  if (!current || n <= 5) {
    startI = 0;
    endI = -1;
    // Fresh vectors: the seed sources write into the storage they are given.
    a = DTIVector(3, 0.0f);
    b = DTIVector(3, 0.0f);
    _start_seeds->getNextSeed(a);
    _end_seeds->getNextSeed(b);
    return;
  }
  const unsigned len = DTIProbTractUtils::drawClosedFormLength(5, 5, static_cast<unsigned>(std::min(n, 10)));
  const double u = DTIMath::randzeroone();
  // Rounding to the nearest integer spreads the start over 0 to n - len, which keeps the end
  // inside the pathway. With n = 30, len = 7 and u = 0.3, floor(6.9 + 0.5) gives start 7 and end
  // 13.
  startI = static_cast<unsigned>(std::floor(u * (n - static_cast<int>(len)) + 0.5));
  endI = static_cast<int>(startI + len) - 1;
  a = Geo::toVoxels(pointOf(current, static_cast<int>(startI)), _voxel_size);
  b = Geo::toVoxels(pointOf(current, endI), _voxel_size);
}

unsigned DTIMutationClosedECCB::getNumNodesGrow(int prevN, int removeN, const DTIVector& a,
                                                const DTIVector& b) const {
  // Steps needed to span the gap in a straight line, plus one for the first node: 9 mm at a step
  // of 2 mm takes 5 steps, so 6 nodes.
  long need = static_cast<long>(std::ceil(distanceMM(a, b, _voxel_size) / _step_size)) + 1;
  // Five nodes is the floor setupGrow also insists on: two fixed ends, one node grown from each
  // side and the closing node.
  if (need <= 4) need = 5;
  long upper = 0;
  nodeBounds(prevN, removeN, need, upper, _min_nodes, _max_nodes);
  if (need > upper) throw DTIFatalError("Maximum number of nodes is not enough, increase.", 1);
  // The new count stays within 6 of the old one unless the bounds force it away: replacing 7 nodes
  // with need 7 and upper 27 draws from 7 to 13.
  const long lo = std::max(need, static_cast<long>(removeN) - 6);
  const long hi = std::min(static_cast<long>(removeN) + 6, upper);
  const unsigned grow = DTIProbTractUtils::drawClosedFormLength(static_cast<unsigned>(std::max(removeN, 0)),
                                                                static_cast<unsigned>(lo), static_cast<unsigned>(hi));
  // A pathway already well over the maximum can push lo past upper, so the resulting total is
  // checked against both limits.
  const long kept = prevN > 0 ? static_cast<long>(prevN) - removeN : 0;
  if (kept + static_cast<long>(grow) > static_cast<long>(_max_nodes))
    throw DTIFatalError("prevNumNodes + num_nodes_grow - removeNumNodes <= _max_num_nodes");
  if (kept + static_cast<long>(grow) < static_cast<long>(_min_nodes))
    throw DTIFatalError("prevNumNodes + num_nodes_grow - removeNumNodes >= _min_num_nodes");
  return grow;
}

int DTIMutationClosedECCB::setupGrow(const DTIPathwayInterface* current, DTIVector& a, DTIVector& b,
                                     unsigned& startI, int& endI, unsigned& numGrow) {
  if (!_start_seeds || !_end_seeds) return 1;
  getEndPoints(current, a, b, startI, endI);
  int prevN = -1, removeN = 0;
  if (current) {
    prevN = current->getNumPoints();
    removeN = endI < 0 ? prevN : endI - static_cast<int>(startI) + 1;
  }
  numGrow = getNumNodesGrow(prevN, removeN, a, b);
  if (numGrow < 5) throw DTIFatalError("num_nodes_grow >= 5");
  return 0;
}

int DTIMutationClosedECCB::goGrow(const DTIPathwayInterface* current, std::shared_ptr<DTIPathway>& proposed,
                                  const DTIVector& a, const DTIVector& b, double& logq, unsigned startI, int endI,
                                  unsigned numGrow) {
  using V3 = Vector3<float>;
  const int N = static_cast<int>(numGrow);
  const int n = current ? current->getNumPoints() : 0;
  const int s0 = static_cast<int>(startI);
  V3 A = toVector3(a), B = toVector3(b);
  V3 dA = DTIProbTractUtils::initFirstDir(false, current, startI, endI, A, _voxel3);
  V3 dB = DTIProbTractUtils::initFirstDir(true, current, startI, endI, B, _voxel3);
  // Nodes s0 and s0 + N - 1 are the fixed ends; front and back walk inwards from them. With N = 7
  // the loop fills offsets 5, 1, 4 and 2 and leaves 3, where front then stands, for the closing
  // step.
  int front = s0 + 1, back = s0 + N - 2;
  const int removeN = current ? (endI < 0 ? n : endI - s0 + 1) : 0;
  // logq starts with the choice of ends and of node count, and each drawn direction adds to it.
  // getPrevPathLogProb has to count the same kinds of term, or the ratio compares unlike sums.
  logq = getLogProbEndpoints(current, a, b, startI, endI) +
         getLogProbNumNodesGrow(current ? n : -1, removeN, a, b, numGrow, _voxel_size, _min_nodes, _max_nodes,
                                _step_size);

  const V3 aMM = Geo::toMillimetres(A, _voxel3), bMM = Geo::toMillimetres(B, _voxel3);
  if (endI < 0 || !current) {
    proposed = _factory->createPathway(PATHWAY_ALGORITHM_METROPOLIS);
    for (int i = 0; i + 1 < N; ++i) proposed->store().append(aMM);
    proposed->store().append(bMM);
  } else {
    proposed = current->deepCopy(_factory);
    int seg = endI - s0 + 1;
    // Resizing the middle moves the old end to index s0 + N - 1 and leaves the points outside the
    // segment alone. For a segment 7 to 13 and N = 9, two insertions move the end from 13 to 15.
    for (; seg < N; ++seg) proposed->store().insertBefore(bMM, endI);
    for (; seg > N; --seg) proposed->remove(s0 + 1);
    if (proposed->getNumPoints() != n - (endI - s0 + 1) + N)
      throw DTIFatalError(
          "proposedPath->getNumPoints() == prevPath->getNumPoints() - (endI - startI + 1) + num_nodes_grow");
  }

  const DTITensorVolumeInterface* tensors = _terms.tensors();
  const DTIScalarVolumeInterface* fa = _terms.fa();
  ::DTIPathway& grown = proposed->store();
  for (int k = 1; k <= N - 3; ++k) {
    const bool atBack = N >= 5 && k % 2 == 1;
    V3& P = atBack ? B : A;
    V3& dP = atBack ? dB : dA;
    V3 dir;
    double lp = 0;
    if (!DTIProbTractUtils::drawTangentFromClosedCCB(tensors, fa, P, dP, dir, lp, true, DTIProbTractUtils::kEccbStd))
      return 1;
    ++_growth_steps;
    const V3 next = Geo::advance(P, _step3, dir);
    // Leaving the grid ends the whole attempt. Drawing again instead would change the probability
    // that logq is meant to record.
    if (!Geo::inGrid(tensors, next)) return 1;
    const int at = atBack ? back-- : front++;
    grown.setPoint(at, Geo::toMillimetres(next, _voxel3));
    P = next;
    dP = dir;
    logq += lp;
  }
  // One node remains and has to lie a step from each end, so a gap wider than two steps cannot be
  // closed. At a step of 2 mm the limit is 4 mm.
  if (distanceMM(A, B, _voxel3) > 2 * _step_size) return 1;
  V3 dir;
  double lp = 0;
  // Coincident ends have no axis: the draw fails and so does the growth.
  if (!DTIProbTractUtils::drawTangentFromClosedCrankShaft(A, B, _step_size, dir, lp, _voxel3)) return 1;
  ++_growth_steps;
  logq += lp;
  const V3 mid = Geo::advance(A, _step3, dir);
  if (!Geo::inGrid(tensors, mid)) return 1;
  grown.setPoint(front, Geo::toMillimetres(mid, _voxel3));
  return 0;
}

double DTIMutationClosedECCB::getLogProbEndpoints(const DTIPathwayInterface* path, const DTIVector&,
                                                  const DTIVector&, unsigned startI, int endI) {
  const int n = path ? path->getNumPoints() : 0;
  if (endI < 0) return (!path || n < 6) ? 0.0 : std::log(0.5);
  const int len = endI - static_cast<int>(startI) + 1;
  double p = DTIProbTractUtils::getProbDrawClosedFormLength(static_cast<unsigned>(std::max(len, 0)), 5, 5,
                                                            static_cast<unsigned>(std::min(n, 10)));
  // getEndPoints spreads the start over a width of n - len. A segment as long as the pathway has
  // one possible start and skips the division.
  if (n - len > 0) p /= (n - len);
  return std::log(p);
}

double DTIMutationClosedECCB::getLogProbNumNodesGrow(int prevN, int removeN, const DTIVector& a, const DTIVector& b,
                                                     unsigned numGrow, const DTIVector& voxelSize, unsigned minNodes,
                                                     unsigned maxNodes, double stepSize) {
  long need = static_cast<long>(std::ceil(distanceMM(a, b, voxelSize) / stepSize)) + 1;
  long upper = 0;
  nodeBounds(prevN, removeN, need, upper, minNodes, maxNodes);
  if (need == upper) return 0;
  if (prevN < 0) return 0;
  // A segment the maximum cannot hold is never grown.
  if (need > upper) return -kInf;
  const long lo = std::max(need, static_cast<long>(removeN) - 6);
  const long hi = std::min(static_cast<long>(removeN) + 6, upper);
  const double p = DTIProbTractUtils::getProbDrawClosedFormLength(
      numGrow, static_cast<unsigned>(std::max(removeN, 0)), static_cast<unsigned>(lo), static_cast<unsigned>(hi));
  // The even share over need to upper keeps the logarithm finite when p is 0: with 20 possible
  // counts it is 0.05 / 20 = 0.0025, a log of about -6.
  return std::log(0.95 * p + 0.05 / static_cast<double>(upper - need + 1));
}

double DTIMutationClosedECCB::getPrevPathLogProb(const DTIPathwayInterface* prev, const DTIPathwayInterface* cur,
                                                 unsigned startI, int endI, const DTITensorVolumeInterface* tensors,
                                                 const DTIScalarVolumeInterface* fa, const DTIVector&,
                                                 const DTIVector&, const DTIVector& voxelSize, DTIPathWeight,
                                                 unsigned minNodes, unsigned maxNodes, double stepSize) {
  using V3 = Vector3<float>;
  if (!prev) return 0;
  const auto& pts = prev->points();
  const int np = static_cast<int>(pts.size());
  const int nc = cur ? cur->getNumPoints() : 0;
  const int s0 = static_cast<int>(startI);
  // Both pathways share the points outside the segment, so the difference in length lies within
  // it. A segment 7 to 15 in a cur of 32 points has 9 nodes; a prev of 30 points makes that M = 7,
  // ending at 13.
  const int M = endI < 0 ? np : (endI - s0 + 1) + np - nc;
  const int endPrev = s0 + M - 1;
  // A segment prev does not hold cannot have been grown into it.
  if (M < 3 || s0 < 0 || endPrev >= np) return -kInf;
  const V3 voxel = toVector3(voxelSize);
  V3 A = Geo::toVoxels(pts[s0], voxel);
  V3 B = Geo::toVoxels(pts[endPrev], voxel);
  V3 dA = DTIProbTractUtils::initFirstDir(false, prev, startI, endI < 0 ? -1 : endPrev, A, voxel);
  V3 dB = DTIProbTractUtils::initFirstDir(true, prev, startI, endI < 0 ? -1 : endPrev, B, voxel);
  const int removeN = endI >= 0 ? endI - s0 + 1 : nc;
  // The reverse move starts from cur, so the ends are scored with cur's length and segment, while
  // the count it has to draw is M, the one that leads back to prev.
  double lp = getLogProbEndpoints(cur, DTIVector(), DTIVector(), startI, endI) +
              getLogProbNumNodesGrow(cur ? nc : -1, removeN, toDTIVector(A), toDTIVector(B),
                                     static_cast<unsigned>(M), voxelSize, minNodes, maxNodes, stepSize);
  int front = s0 + 1, back = s0 + M - 2;
  for (int k = 1; k <= M - 3; ++k) {
    const bool atBack = M >= 5 && k % 2 == 1;
    V3& P = atBack ? B : A;
    V3& dP = atBack ? dB : dA;
    const V3& next = pts[atBack ? back-- : front++];
    const V3 d = Geo::direction(Geo::toMillimetres(P, voxel), next);
    double l = 0;
    DTIProbTractUtils::calcProbFromClosedCCB(tensors, fa, P, dP, d, l, true, DTIProbTractUtils::kEccbStd);
    lp += l;
    P = Geo::toVoxels(next, voxel);
    dP = d;
  }
  double closing = 0;
  DTIProbTractUtils::calcProbFromClosedCrankShaft(tensors, fa, DTIVector(), DTIVector(), DTIVector(), DTIVector(),
                                                  stepSize, closing, UNIF, voxelSize);
  return lp + closing;
}

int DTIMutationClosedECCB::calcLogGrowTransRatio(const std::shared_ptr<DTIPathway>& current,
                                                 const std::shared_ptr<DTIPathway>& proposed, double& ratio,
                                                 unsigned startI, int endI, double logqForward, double invTemp) {
  // endI indexes current. The points after the segment moved by the difference in length, so 13
  // becomes 15 when 30 points grow to 32.
  const int endInProposed =
      endI >= 0 ? endI + proposed->getNumPoints() - (current ? current->getNumPoints() : 0) : endI;
  // Log probability of going back from proposed to current. Less logqForward it is the proposal
  // part of the ratio: -12 against -10 gives -2, a move less likely to be undone than made.
  const double reverse =
      getPrevPathLogProb(current.get(), proposed.get(), startI, endInProposed, _terms.tensors(), _terms.fa(), _terms.endPos(),
                         _terms.endSize(), _voxel_size, _weight_type, _min_nodes, _max_nodes, _step_size);
  // The likelihood of this mutation reads the tensors, not the PDF parameters.
  ratio = (reverse - logqForward) +
          _terms.weightedDifference(proposed, current, _weight_type, invTemp, _terms.smoothnessStd(), nullptr);
  return 0;
}

}  // namespace legacy
