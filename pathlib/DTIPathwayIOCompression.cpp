// B-spline compression of pathways: least-squares cubic fits and their
// evaluation from stored control points, through the shared tables of
// DTIBSplineTables (the same results as Wild Magic's BSplineCurveFit).
#include <cmath>

#include "DTIBSplineTables.h"
#include "DTIPathwayIO.h"
#include "Wm5BSplineFitBasis.h"

namespace {

constexpr int minControlPoints = 5;
constexpr int splineDegree = 3;

// The control points of a fit of k control points to p's points (k <= n);
// null when the fit has no solution.
DTIPathway* fitPathway(const DTIPathway* p, int k) {
  auto out = std::make_unique<DTIPathway>(-1);
  out->points().resize(static_cast<std::size_t>(k));
  if (!DTIBSplineTables::fit(p->points().data(), p->getNumPoints(), k, splineDegree, out->points().data()))
    return nullptr;
  return out.release();
}

}  // namespace

DTIPathwayIO::BSplineCurve::BSplineCurve(int dimension, int degree, int controlCount, const float* controlData)
    : _dimension(dimension),
      _degree(degree),
      _count(controlCount),
      _control(controlData, controlData + static_cast<std::size_t>(dimension) * controlCount),
      _basis(std::make_unique<Wm5::BSplineFitBasis<float>>(controlCount, degree)) {}

DTIPathwayIO::BSplineCurve::~BSplineCurve() = default;

std::unique_ptr<DTIPathwayIO::BSplineCurve> DTIPathwayIO::BSplineCurve::create(int dimension, int degree,
                                                                               int controlCount,
                                                                               const float* controlData) {
  if (dimension < 1 || degree < 1 || degree >= controlCount || !controlData) return nullptr;
  return std::unique_ptr<BSplineCurve>(new BSplineCurve(dimension, degree, controlCount, controlData));
}

// The same sums in the same order as BSplineCurveFit::GetPosition: the first
// basis value times its control point, then each further term added.
void DTIPathwayIO::BSplineCurve::GetPosition(float t, float* position) const {
  // The basis is defined on [0, 1] and asserts it; an open spline clamps.
  if (!(t >= 0.0f)) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  int imin = 0, imax = 0;
  _basis->Compute(t, imin, imax);
  const float* source = _control.data() + static_cast<std::size_t>(_dimension) * imin;
  float basisValue = _basis->GetValue(0);
  for (int j = 0; j < _dimension; ++j) position[j] = basisValue * (*source++);
  for (int i = imin + 1, index = 1; i <= imax; ++i, ++index) {
    basisValue = _basis->GetValue(index);
    for (int j = 0; j < _dimension; ++j) position[j] += basisValue * (*source++);
  }
}

DTIPathway* DTIPathwayIO::CompressPathway(const DTIPathway* p, float ratio, float maxError) {
  if (!p) return nullptr;
  const int n = p->getNumPoints();
  const float scaled = static_cast<float>(n) * ratio;
  int k = std::isfinite(scaled) ? static_cast<int>(std::round(scaled)) : minControlPoints;
  if (k < minControlPoints) k = minControlPoints;
  if (n < k) {
    auto* copy = new DTIPathway(-1);
    copy->points() = p->points();
    return copy;
  }
  DTIPathway* candidate = fitPathway(p, k);
  if (!candidate || maxError < 0.0f) return candidate;

  // Fewer and fewer control points while the fit stays within maxError. When
  // even the first fit exceeds it, that fit (the closest one) is returned.
  DTIPathway* best = nullptr;
  for (;;) {
    float mean = 0, rms = 0, max = 0;
    const bool measured = CalculateError(candidate, p, mean, rms, max);
    if (!measured || max > maxError) {
      if (best) {
        delete candidate;
        return best;
      }
      return candidate;
    }
    delete best;
    best = candidate;
    if (k <= minControlPoints) return best;
    --k;
    candidate = fitPathway(p, k);
    if (!candidate) return best;
  }
}

bool DTIPathwayIO::DecompressPathway(DTIPathway* out, const DTIPathway* ctrl, unsigned int n, unsigned int degree) {
  if (!out || !ctrl) return false;
  return DecompressPoints(ctrl->points(), n, degree, out->points());
}

namespace {

template <typename In, typename Out>
bool decompressPoints(const In& ctrl, unsigned int n, unsigned int degree, Out& out) {
  const int count = static_cast<int>(ctrl.size());
  if (count <= 4) {
    out.insert(out.end(), ctrl.begin(), ctrl.end());
    return true;
  }
  const int deg = degree > static_cast<unsigned int>(count) ? count : static_cast<int>(degree);
  if (deg < 1 || deg >= count) return false;
  const std::size_t before = out.size();
  out.resize(before + n);
  if (!DTIBSplineTables::evaluate(ctrl.data(), count, deg, n, out.data() + before)) {
    out.resize(before);
    return false;
  }
  return true;
}

}  // namespace

bool DTIPathwayIO::DecompressPoints(const std::vector<Vector3<float>>& ctrl, unsigned int n, unsigned int degree,
                                    std::vector<Vector3<float>>& out) {
  return decompressPoints(ctrl, n, degree, out);
}

bool DTIPathwayIO::DecompressPoints(const DTIPathwayInterface::PointList& ctrl, unsigned int n, unsigned int degree,
                                    DTIPathwayInterface::PointList& out) {
  return decompressPoints(ctrl, n, degree, out);
}

bool DTIPathwayIO::CalculateError(const DTIPathway* compressed, const DTIPathway* full, float& mean, float& rms,
                                  float& max) {
  mean = rms = max = 0.0f;
  if (!compressed || !full) return false;
  const int n = full->getNumPoints();
  DTIPathway decompressed(-1);
  if (!DecompressPathway(&decompressed, compressed, static_cast<unsigned int>(n), splineDegree)) return false;
  if (decompressed.getNumPoints() != n || n == 0) return false;
  float sum = 0.0f, sumSq = 0.0f;
  for (int i = 0; i < n; ++i) {
    const float d = (decompressed.points()[i] - full->points()[i]).length();
    sum += d;
    sumSq += d * d;
    if (d > max) max = d;
  }
  mean = sum / static_cast<float>(n);
  rms = std::sqrt(sumSq / static_cast<float>(n));
  return true;
}
