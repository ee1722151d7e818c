#include "SequentialTrackGenerator.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <iostream>
#include <limits>
#include <memory>
#include <utility>

#include "DTIMath.h"
#include "DTIStats.h"
#include "DTITrackingData.h"
#include "DTIVelquistPDF.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
const double kHalfPi = std::acos(0.0);
// Concentrations below this are replaced by the most concentrated pair the
// sampler is given.
constexpr double kMaxConcentration = 205.0;

// -k s / (k + s + 2 sqrt(k s)) for s = 1/sin^2 of a cone angle; a zero angle
// makes s infinite, where the expression tends to -k.
double coneConcentration(double k, double s) {
  if (std::isinf(s)) return -k;
  return -k * s / (k + s + 2.0 * std::sqrt(k * s));
}

// Voxel index of a coordinate; coordinates that are not numbers or lie far
// outside any grid map to -1, which no volume contains.
long voxelIndex(float coordinate) {
  const double f = std::floor(static_cast<double>(coordinate));
  return (f >= -1.0 && f < 2147483647.0) ? static_cast<long>(f) : -1;
}

}  // namespace

SequentialTrackGenerator::SequentialTrackGenerator(DTIPathwayFactoryInterface* factory,
                                                   DTIVolume<float>* voiMaskVol, DTIVolume<float>* wmVol,
                                                   DTIVolume<float>* pdfVol, double stepSize,
                                                   double concentration)
    : _wmVol(wmVol),
      _pdfVol(pdfVol),
      _voiMaskVol(voiMaskVol),
      _factory(factory),
      _angle_cutoff(kPi / 2),
      _concentration(concentration),
      _log(&std::cerr) {
  if (pdfVol) {
    for (int a = 0; a < 3; ++a) {
      _voxel_size[a] = static_cast<float>(pdfVol->voxSize[a]);
      _step_vox[a] = static_cast<float>(stepSize / pdfVol->voxSize[a]);
    }
  }
}

void SequentialTrackGenerator::setLog(std::ostream* log) { _log = log ? log : &std::cerr; }

DTIPathwayInterface* SequentialTrackGenerator::generatePathway() {
  std::unique_ptr<DTIPathwayInterface> pathway(_factory->createPathway(algorithmIndex));
  _reached_end_test = false;
  ++_num_candidates;
  Vector3<float> seed;
  if (setupGrow(seed) != 0 || goGrow(pathway.get(), seed) != 0) return nullptr;
  return pathway.release();
}

int SequentialTrackGenerator::setupGrow(Vector3<float>& seed) {
  if (!_start_gen && !_end_gen) {
    *_log << "Tracker failing because there is no place to start!\n";
    return 1;
  }
  if (!_pdfVol) {
    *_log << "Tracker failing because there is no pdf image!\n";
    return 1;
  }
  for (;;) {
    getStartpoint(seed);
    const long i = voxelIndex(seed.x), j = voxelIndex(seed.y), k = voxelIndex(seed.z);
    if (!_pdfVol->contains(i, j, k)) continue;
    if (!voxelHasDistribution(_pdfVol, i, j, k)) {
      *_log << "Warning: Throwing out seed point because pdf at voxel [" << seed.x << "," << seed.y << ","
            << seed.z << "] is out of bounds.\n";
      continue;
    }
    return 0;
  }
}

void SequentialTrackGenerator::getStartpoint(Vector3<float>& seed) {
  if (_end_gen && !_start_gen) {
    // Only the second region starts pathways: it becomes the start region for good.
    std::swap(_start_gen, _end_gen);
    std::swap(_start_voi, _stop_voi);
  } else if (_end_gen && _start_gen) {
    if (DTIMath::randzeroone() > 0.5) {
      std::swap(_start_gen, _end_gen);
      std::swap(_start_voi, _stop_voi);
    }
  }
  _start_gen->getNextSeed(seed);
  // Seeds inside the grid come from the start region (setupGrow draws again
  // for seeds outside it).
  assert(!_voiMaskVol ||
         !_voiMaskVol->contains(voxelIndex(seed.x), voxelIndex(seed.y), voxelIndex(seed.z)) ||
         satisfiedTerm(_voiMaskVol, seed, static_cast<int>(_start_voi)));
}

int SequentialTrackGenerator::goGrow(DTIPathwayInterface* pathway, Vector3<float>& seed) {
  const Vector3<float> voxelSize(_voxel_size[0], _voxel_size[1], _voxel_size[2]);
  const Vector3<float> stepVox(_step_vox[0], _step_vox[1], _step_vox[2]);
  const auto toMillimetres = [&](const Vector3<float>& p) {
    return Vector3<float>(p.x * voxelSize.x, p.y * voxelSize.y, p.z * voxelSize.z);
  };

  Vector3<float> position = seed;
  pathway->append(toMillimetres(position));
  Vector3<float> previous(0, 0, 0);
  unsigned n = static_cast<unsigned>(pathway->getNumPoints());

  bool turned = false, noDistribution = false, nodeLimit = false;
  for (;;) {
    ++_num_steps;
    Vector3<float> t;
    if (!drawStep(position, previous, t)) return 1;
    if (_axial) {
      const float planar = std::sqrt(t.x * t.x + t.y * t.y);
      // A direction along z has no in-plane part to keep.
      if (!(planar > 0.0f)) return 1;
      t.z = 0.0f;
      t.x /= planar;
      t.y /= planar;
    }
    // In double precision: the first turn, from the zero vector, is exactly
    // pi/2 and must pass a 90 degree cutoff (acos(0) rounded to float exceeds it).
    const double cosTurn = std::clamp(
        static_cast<double>(previous.x) * t.x + static_cast<double>(previous.y) * t.y +
            static_cast<double>(previous.z) * t.z,
        -1.0, 1.0);
    // A turn of at most acos(0) passes any cutoff from 90 degrees up without
    // the arc cosine (acos is monotonic).
    if (!(cosTurn >= 0.0 && _angle_cutoff >= kHalfPi) && std::acos(cosTurn) > _angle_cutoff) turned = true;

    previous = t;
    position += Vector3<float>(stepVox.x * t.x, stepVox.y * t.y, stepVox.z * t.z);
    pathway->append(toMillimetres(position));

    const long i = voxelIndex(position.x), j = voxelIndex(position.y), k = voxelIndex(position.z);
    if (!_pdfVol->contains(i, j, k)) return 1;
    if (!voxelHasDistribution(_pdfVol, i, j, k)) noDistribution = true;

    bool stopping = turned || noDistribution;
    if (!stopping &&
        DTIStats::computeLocalScoreAbsorptionRate(_wmVol, _voiMaskVol, position, _wm_threshold,
                                                  static_cast<int>(_stop_voi)) > 0)
      stopping = true;
    ++n;
    if (n >= _max_nodes) {
      nodeLimit = true;
      stopping = true;
    }
    if (stopping) break;
  }

  if (turned || n < _min_nodes || nodeLimit) return 1;
  _reached_end_test = true;
  if (noDistribution) return 1;
  if (!satisfiedTerm(_voiMaskVol, position, static_cast<int>(_stop_voi))) return 1;
  return 0;
}

bool SequentialTrackGenerator::drawTangent(const DTIVolume<float>* pdfVol, const Vector3<float>& position,
                                           const Vector3<float>& previous, Vector3<float>& out,
                                           double linMidCl, double linWidthCl, double uniformS,
                                           double concentration) {
  if (!DTIVelquistPDF::validLength(pdfVol->lDim)) return false;
  const float* values = pdfVol->getVectorPtr(static_cast<unsigned>(voxelIndex(position.x)),
                                             static_cast<unsigned>(voxelIndex(position.y)),
                                             static_cast<unsigned>(voxelIndex(position.z)));
  double k1, k2;
  concentrations(values, pdfVol->lDim, linMidCl, linWidthCl, uniformS, k1, k2);
  drawDirection(DTIVelquistPDF::getPDFParams(values, pdfVol->lDim), k1, k2, previous, out, concentration);
  return true;
}

bool SequentialTrackGenerator::drawStep(const Vector3<float>& position, const Vector3<float>& previous,
                                        Vector3<float>& out) {
  const DTIVolume<float>* pdf = _pdfVol;
  if (!DTIVelquistPDF::validLength(pdf->lDim)) return false;
  const unsigned i = static_cast<unsigned>(voxelIndex(position.x));
  const unsigned j = static_cast<unsigned>(voxelIndex(position.y));
  const unsigned k = static_cast<unsigned>(voxelIndex(position.z));
  const float* values = pdf->getVectorPtr(i, j, k);

  // The concentrations depend on the voxel alone: computed once per voxel
  // (the same arithmetic, so the same values) and kept for the run.
  if (_k_cache_pdf != pdf || _k_cache_shape[0] != _lin_mid_cl || _k_cache_shape[1] != _lin_width_cl ||
      _k_cache_shape[2] != _uniform_s) {
    _k_cache.assign(2 * static_cast<std::size_t>(pdf->iDim) * pdf->jDim * pdf->kDim,
                    std::numeric_limits<double>::quiet_NaN());
    _k_cache_pdf = pdf;
    _k_cache_shape[0] = _lin_mid_cl;
    _k_cache_shape[1] = _lin_width_cl;
    _k_cache_shape[2] = _uniform_s;
  }
  double* cached = &_k_cache[2 * ((static_cast<std::size_t>(k) * pdf->jDim + j) * pdf->iDim + i)];
  if (std::isnan(cached[0]))
    concentrations(values, pdf->lDim, _lin_mid_cl, _lin_width_cl, _uniform_s, cached[0], cached[1]);
  drawDirection(DTIVelquistPDF::getPDFParams(values, pdf->lDim), cached[0], cached[1], previous, out,
                _concentration);
  return true;
}

void SequentialTrackGenerator::drawDirection(const PDFParams& r, double k1, double k2,
                                             const Vector3<float>& previous, Vector3<float>& out,
                                             double concentration) {
  if (previous.x == 0.0f && previous.y == 0.0f && previous.z == 0.0f) {
    out = DTIMath::randFB5Vector(r.e1, r.e2, r.e3, k1, k2);
    return;
  }
  if (k1 > -concentration)
    out = DTIMath::randUPSphereVector(previous, concentration);
  else
    out = DTIMath::randFB5Vector(r.e1, r.e2, r.e3, k1, k2);

  // Stay on the side of the plane normal to e3 that the previous step was on.
  if (r.e3.dot(previous) < 0.0f) {
    if (r.e3.dot(out) > 0.0f) out = -out;
  } else {
    if (r.e3.dot(out) < 0.0f) out = -out;
  }
}

void SequentialTrackGenerator::concentrations(const float* record, unsigned length, double linMidCl,
                                              double linWidthCl, double uniformS, double& k1, double& k2) {
  if (!DTIVelquistPDF::validLength(length)) {
    k1 = -kMaxConcentration - 0.01;
    k2 = -kMaxConcentration;
    return;
  }
  const PDFParams r = DTIVelquistPDF::getPDFParams(record, length);
  double k = r.k;
  // A concentration of zero, a negative one (the 14-value form stores it
  // negated) or one that is not a number: the sampler's limit. Between -205
  // and 0 the cone concentrations would be not-a-number and the direction
  // draw would never end.
  if (!(k > 0.0) || std::isinf(k)) k = kMaxConcentration;

  const double ang = uniformS / (1.0 + std::exp(-10.0 * (linMidCl - r.cl) / linWidthCl));
  float t = r.spreadE1 / (r.spreadE2 + r.spreadE1);
  // No spread towards either axis: share the cone angle equally.
  if (std::isnan(t)) t = 0.5f;
  const double sA = std::sin(t * ang * kPi / 180.0);
  const double sB = std::sin((1.0 - t) * ang * kPi / 180.0);
  const double A = 1.0 / (sA * sA);
  const double B = 1.0 / (sB * sB);
  k1 = std::min(coneConcentration(k, A), -1.0);
  k2 = std::min(coneConcentration(k, B), -1.0);
  // A record with values that are not numbers gives the sampler's limit
  // rather than concentrations the draw could never accept with.
  if (std::isnan(k1) || std::isnan(k2) || k2 < -kMaxConcentration || k1 < -kMaxConcentration) {
    k1 = -kMaxConcentration - 0.01;
    k2 = -kMaxConcentration;
  } else if (k1 >= k2) {
    k1 = k2 - 0.01;
  }
}

bool SequentialTrackGenerator::satisfiedTerm(const DTIVolume<float>* voiMaskVol, const Vector3<float>& position,
                                             int label) {
  const long i = voxelIndex(position.x), j = voxelIndex(position.y), k = voxelIndex(position.z);
  if (!voiMaskVol || !voiMaskVol->contains(i, j, k)) return false;
  return DTITrackingData::labelOf(voiMaskVol->getScalar(static_cast<unsigned>(i), static_cast<unsigned>(j),
                                                        static_cast<unsigned>(k))) == label;
}

bool SequentialTrackGenerator::hasPDFLayout(const DTIVolume<float>* pdfVol) {
  return pdfVol && DTIVelquistPDF::validLength(pdfVol->lDim);
}

bool SequentialTrackGenerator::voxelHasDistribution(const DTIVolume<float>* pdfVol, long i, long j, long k) {
  if (!pdfVol || pdfVol->lDim < 3 || !pdfVol->contains(i, j, k)) return false;
  const float* v =
      pdfVol->getVectorPtr(static_cast<unsigned>(i), static_cast<unsigned>(j), static_cast<unsigned>(k));
  return DTIVelquistPDF::hasDistribution(v) && usableRecord(v, pdfVol->lDim);
}

bool SequentialTrackGenerator::usableRecord(const float* record, unsigned length) {
  if (!DTIVelquistPDF::validLength(length)) return false;
  for (unsigned c = 0; c < length; ++c)
    if (!std::isfinite(record[c])) return false;
  for (int axis = 0; axis < 3; ++axis) {
    const float* e = record + 3 * axis;
    const float squared = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
    if (!(squared > 0.0f) || !std::isfinite(squared)) return false;
  }
  return true;
}
