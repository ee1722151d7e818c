/*
 * Keeps a running mean of the fascicle signals in each voxel and turns it into predicted signals
 * and scores. CreateFromI comes first, as it sizes the maps and the scratch buffers; init then
 * fills the caller's score volume and sum. A fascicle change blends its passages into the maps one
 * by one, then rescores the touched voxels and moves the sum by the differences. Scoring mixes the
 * mean signal with gray matter and free water and compares the result with the measurement. Even
 * the const getScore writes the shared scratch _pred, so calls on one object must not overlap.
 */
#include "quorModel2.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <sstream>

#include <tnt_array2d_utils.h>

#include "DTIMath.h"
#include "ProgressBar.h"
#include "quorStop.h"

namespace {

// An empty array has no element 0 whose address could be taken, so it becomes null and its length
// of 0 keeps the loops from reading it.
const float* ptr(const TNT::Array1D<float>& a) { return a.dim() > 0 ? &a[0] : nullptr; }
float* ptr(TNT::Array1D<float>& a) { return a.dim() > 0 ? &a[0] : nullptr; }

void toRaw(const TNT::Array2D<float>& M, float D[3][3]) {
  QUOR_CHECK(M.dim1() == 3 && M.dim2() == 3);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) D[r][c] = M[r][c];
}

quorVoxel voxelOf(const TNT::Array1D<unsigned int>& v) {
  QUOR_CHECK(v.dim() == 3);
  return quorVoxel{v[0], v[1], v[2]};
}

// The progress of a whole-volume pass, in single precision.
float passPercent(unsigned x, unsigned y, unsigned z, unsigned X, unsigned Y, unsigned Z) {
  // x runs fastest, as in the loops of the callers. The casts widen the products before they can
  // overflow 32 bits where unsigned long is wider. For a 4 by 3 by 2 volume, voxel (1, 2, 1) gives
  // 1 + 4·(2 + 3·1) = 21 of 24, or 87.5 percent.
  const unsigned long done = x + static_cast<unsigned long>(X) * (y + static_cast<unsigned long>(Y) * z);
  const unsigned long all = static_cast<unsigned long>(X) * Y * Z;
  return 100.0f * static_cast<float>(done) / static_cast<float>(all);
}

}  // namespace

quorModel2::quorModel2() {
  _vvf.vPID.reserve(100);
  _vvf.vF.reserve(100);
}

quorModel2::~quorModel2() = default;

// One map stands for all five, since CreateFromI allocates them together.
void quorModel2::requireCreated() const { QUOR_CHECK(volFascSignal != nullptr); }

void quorModel2::CreateFromI(const quorData& data, float /*frac*/, float fracWeight, float /*diameter*/) {
  _K = data.vQVecs.size();
  QUOR_CHECK(_K > 0);
  // Each creation resets the step, so a caller who wants another one has to set it afterwards.
  dRatioStep = 0.1;
  const double* vs = data.dVoxSize;
  fVoxVol = static_cast<float>(vs[0] * vs[1] * vs[2]);
  fFracWeight = fracWeight;

  const unsigned X = data.nDim[0], Y = data.nDim[1], Z = data.nDim[2];
  const unsigned K = static_cast<unsigned>(_K);
  volFascSignal = std::make_unique<DTIVolume<float>>(X, Y, Z, K, vs[0], vs[1], vs[2], 0.0f);
  volFascVolume = std::make_unique<DTIVolume<float>>(X, Y, Z, 1, vs[0], vs[1], vs[2], 0.0f);
  volFascCount = std::make_unique<DTIVolume<unsigned int>>(X, Y, Z, 1, vs[0], vs[1], vs[2], 0u);
  volRatioWM = std::make_unique<DTIVolume<float>>(X, Y, Z, 1, vs[0], vs[1], vs[2], 0.0f);
  volRatioGM = std::make_unique<DTIVolume<float>>(X, Y, Z, 1, vs[0], vs[1], vs[2], 0.0f);

  // Weighted by |g|, not |g|² as the fascicle signal is: the two agree for
  // unit and zero b-vectors.
  const double beta = -(data.dTau * data.dQ * data.dQ);
  vCSFSignal = TNT::Array1D<float>(static_cast<int>(_K));
  vGMSignal = TNT::Array1D<float>(static_cast<int>(_K));
  for (std::size_t m = 0; m < _K; ++m) {
    const float n = data.vQVecs[m].length();
    vCSFSignal[static_cast<int>(m)] = static_cast<float>(std::exp(beta * data.dDcsf * n));
    vGMSignal[static_cast<int>(m)] = static_cast<float>(std::exp(beta * data.dDgm * n));
  }
  // The grouping differs from that of beta above and can round differently in the last bit. Keep
  // it as it is, since the fascicle signals depend on it.
  _b = data.dQ * (data.dQ * data.dTau);
  // The hot path writes _K floats through raw pointers into both buffers, so their size must
  // follow _K.
  _signal.assign(_K, 0.0f);
  _pred.assign(_K, 0.0f);
}

// ----- signals -----------------------------------------------------------------

TNT::Array2D<float> quorModel2::getFascMatrix(const Vector3<float>& t, double dl, double dr) {
  Vector3<float> p1, p2;
  // The zero tangent has no perpendicular directions, so the call is skipped and p1 and p2 keep
  // their initial value.
  if (t.x != 0.0f || t.y != 0.0f || t.z != 0.0f) DTIMath::getPerpVectors(t, p1, p2);
  TNT::Array2D<float> A(3, 3), B(3, 3);
  for (int c = 0; c < 3; ++c) {
    // The rows of A carry the diffusivities and the columns of B the bare directions, so B·A sums
    // the three scaled outer products. With t = (1, 0, 0), p1 and p2 unit vectors along the other
    // axes, dl = 2 and dr = 0.5, the result is diag(2, 0.5, 0.5).
    A[0][c] = static_cast<float>(dl * t[c]);
    A[1][c] = static_cast<float>(dr * p1[c]);
    A[2][c] = static_cast<float>(dr * p2[c]);
    B[c][0] = t[c];
    B[c][1] = p1[c];
    B[c][2] = p2[c];
  }
  return TNT::matmult(B, A);
}

void quorModel2::getFascMatrix(const Vector3<float>& t, double dl, double dr, float D[3][3]) {
  Vector3<float> p1, p2;
  if (t.x != 0.0f || t.y != 0.0f || t.z != 0.0f) DTIMath::getPerpVectors(t, p1, p2);
  const Vector3<float>* cols[3] = {&t, &p1, &p2};
  // Kept in double so that each product is rounded to float once, as in the TNT form; float
  // factors could change the last bit.
  const double scale[3] = {dl, dr, dr};
  float A[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) A[r][c] = static_cast<float>(scale[r] * (*cols[r])[c]);
  // B·A with B's columns t, p1, p2, summed as TNT::matmult sums.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float sum = 0;
      for (int k = 0; k < 3; ++k) sum += (*cols[k])[i] * A[k][j];
      D[i][j] = sum;
    }
}

void quorModel2::calcTensorModel(const Vector3<float>* qvecs, std::size_t K, double S0, double b, const float D[3][3],
                                 float* out) {
  // First the exponents (a loop without calls, which the compiler can
  // vectorise), then the exponentials. An unweighted measurement (|g| = 0;
  // the square root is zero exactly when its argument is) gets exponent 0,
  // whose exponential is exactly 1, the value it keeps.
  for (std::size_t m = 0; m < K; ++m) {
    const Vector3<float>& g = qvecs[m];
    const float w0 = D[0][0] * g.x + D[0][1] * g.y + D[0][2] * g.z;
    const float w1 = D[1][0] * g.x + D[1][1] * g.y + D[1][2] * g.z;
    const float w2 = D[2][0] * g.x + D[2][1] * g.y + D[2][2] * g.z;
    const float e = g.x * w0 + g.y * w1 + g.z * w2;
    // The choice also matters when D holds an infinity or a NaN: 0 times either is NaN, yet an
    // unweighted measurement must still return S0.
    out[m] = g.lengthSquared() != 0.0f ? e : 0.0f;
  }
  // out holds gᵀDg at this point and is overwritten in place with the signal. For g = (1, 0, 0),
  // D[0][0] = 0.002, b = 1000 and S0 = 100 the exponent is -2, v is about 0.135 and the signal
  // about 13.5. Rounding v to float before the product with S0 is part of the reproducible result.
  for (std::size_t m = 0; m < K; ++m) {
    const float v = static_cast<float>(std::exp(-b * out[m]));
    out[m] = static_cast<float>(S0 * v);
  }
}

TNT::Array1D<float> quorModel2::calcTensorModel(const std::vector<Vector3<float>>& qvecs, double S0, double b,
                                                const TNT::Array2D<float>& D) {
  float d[3][3];
  toRaw(D, d);
  TNT::Array1D<float> out(static_cast<int>(qvecs.size()));
  calcTensorModel(qvecs.data(), qvecs.size(), S0, b, d, ptr(out));
  return out;
}

void quorModel2::calcSingleWMForwardModel(const Vector3<float>* qvecs, std::size_t K, double S0, double b, double dl,
                                          double dr, const Vector3<float>& t, float* out) {
  float D[3][3];
  getFascMatrix(t, dl, dr, D);
  calcTensorModel(qvecs, K, S0, b, D, out);
}

TNT::Array1D<float> quorModel2::calcSingleWMForwardModel(const std::vector<Vector3<float>>& qvecs, double S0,
                                                         double b, double dl, double dr, const Vector3<float>& t) {
  TNT::Array1D<float> out(static_cast<int>(qvecs.size()));
  calcSingleWMForwardModel(qvecs.data(), qvecs.size(), S0, b, dl, dr, t, ptr(out));
  return out;
}

bool quorModel2::deltaFascicleVoxel(const quorVoxel& vox, const Vector3<float>& t, float vf, const quorData& data,
                                    int dir) {
  // This comes before the tangent check, so a passage that changes nothing may carry a zero
  // tangent.
  if (data.isMasked(vox[0], vox[1], vox[2]) || vf == 0.0f) return true;
  // Written as a negation so that a NaN length stops the run too; a test for length <= 0 would let
  // it through.
  if (!(t.length() > 0.0f)) {
    std::ostringstream s;
    s << "vTangent: " << t.x << "," << t.y << "," << t.z;
    quor::stop(1, s.str());
  }
  requireCreated();
  QUOR_CHECK(data.vQVecs.size() == _K);
  float* F = volFascSignal->getVectorPtr(vox[0], vox[1], vox[2]);
  float& V = volFascVolume->data[volFascVolume->index(vox[0], vox[1], vox[2], 0)];
  unsigned int& n = volFascCount->data[volFascCount->index(vox[0], vox[1], vox[2], 0)];
  float* s = _signal.data();
  // A removal recomputes the signal that the addition blended in, so it must be given the same
  // tangent, volume and data.
  calcSingleWMForwardModel(data.vQVecs.data(), _K, data.getI0(vox[0], vox[1], vox[2]), _b, data.dDl, data.dDr, t, s);

  if (dir == 1) {
    QUOR_CHECK(n < std::numeric_limits<unsigned int>::max());
    ++n;
  } else if (n > 0) {
    --n;
    // A negative volume lets one formula below serve both directions. A removal from a voxel with
    // no passages skips this and ends in the branch that zeroes the voxel.
    vf = -vf;
  }
  // The count decides whether the voxel is empty, because V gathers rounding error over many
  // changes and need not return to exactly 0.
  if (n > 0) {
    const float Vn = vf + V;
    // Volume-weighted mean, updated in place. With V = 1 and F = 10, adding vf = 3 with signal 20
    // gives (60 + 10) / 4 = 17.5 and V = 4; removing it gives (-60 + 70) / 1 = 10 again. V must
    // keep its old value until the loop is done.
    for (std::size_t m = 0; m < _K; ++m) F[m] = (vf * s[m] + V * F[m]) / Vn;
    V = Vn;
  } else {
    // The last passage out empties the voxel exactly.
    for (std::size_t m = 0; m < _K; ++m) F[m] = 0.0f;
    V = 0.0f;
  }
  return true;
}

bool quorModel2::deltaFascicleVoxel(const TNT::Array1D<unsigned int>& vox, const Vector3<float>& t, float vf,
                                    const quorData& data, int dir) {
  return deltaFascicleVoxel(voxelOf(vox), t, vf, data, dir);
}

void quorModel2::getCachedForwardModel(float dRw, float c, float S0, const float* F, const float* GM, const float* CSF,
                                       std::size_t K, float vWM, float vVox, float* out) {
  float rw;
  double h;
  // With a positive voxel volume the share comes from the volumes and dRw is ignored.
  if (vVox > 0.0f) {
    rw = vWM / vVox;
    if (vWM < vVox) {
      h = 1.0 - rw;
    } else {
      // An overfilled voxel is predicted as all fascicle; the excess volume shows only in the
      // penalty of calcScore.
      rw = 1.0f;
      h = 0.0;
    }
  } else {
    // A share above 1 would make h, the part left for the other two compartments, negative.
    QUOR_CHECK(dRw<=1);
    rw = dRw;
    h = 1.0 - rw;
  }
  // The three shares add up to 1: with rw = 0.25 and c = 0.4, h is 0.75, gray matter gets 0.3 and
  // free water 1 - (0.3 + 0.25) = 0.45. Only these two are multiplied by S0, because F already
  // contains it while GM and CSF are stored for S0 = 1.
  const float cs = static_cast<float>(c * h);
  const float gm = cs * S0;
  const float csf = (1.0f - (cs + rw)) * S0;
  for (std::size_t m = 0; m < K; ++m) out[m] = (rw * F[m] + gm * GM[m]) + csf * CSF[m];
}

TNT::Array1D<float> quorModel2::getCachedForwardModel(float dRw, float c, float S0, const TNT::Array1D<float>& F,
                                                      const TNT::Array1D<float>& GM, const TNT::Array1D<float>& CSF,
                                                      float vWM, float vVox) {
  if (F.dim() != GM.dim() || F.dim() != CSF.dim()) return TNT::Array1D<float>(0);
  TNT::Array1D<float> out(F.dim());
  getCachedForwardModel(dRw, c, S0, ptr(F), ptr(GM), ptr(CSF), static_cast<std::size_t>(F.dim()), vWM, vVox,
                        ptr(out));
  return out;
}

void quorModel2::getCachedForwardModel(unsigned int i, unsigned int j, unsigned int k, float S0, float* out) const {
  requireCreated();
  const unsigned int n = volFascCount->getScalar(i, j, k);
  // The fitted fraction matters only when fVoxVol is not positive. Otherwise the share follows
  // from the stored fascicle volume, and the gray-matter share is the one fitted value that enters
  // the prediction.
  const float dRw = n > 0 ? volRatioWM->getScalar(i, j, k) : 0.0f;
  getCachedForwardModel(dRw, volRatioGM->getScalar(i, j, k), S0, volFascSignal->getVectorPtr(i, j, k), ptr(vGMSignal),
                        ptr(vCSFSignal), _K, volFascVolume->getScalar(i, j, k), fVoxVol, out);
}

TNT::Array1D<float> quorModel2::getCachedForwardModel(unsigned int i, unsigned int j, unsigned int k, float S0) const {
  TNT::Array1D<float> out(static_cast<int>(_K));
  getCachedForwardModel(i, j, k, S0, ptr(out));
  return out;
}

// ----- scores --------------------------------------------------------------------

double quorModel2::calcScore(const float* obs, std::size_t nObs, const float* pred, std::size_t K, float vWM,
                             float vVox, float w, double sigma2) {
  // Negative zero is the neutral start of a sum: adding x to it gives x, even when x is a zero of
  // either sign. A perfect match with w below 1 yields the same value.
  double S = -0.0;
  if (nObs == K) {
    float SS = 0.0f;
    for (std::size_t m = 0; m < K; ++m) {
      const float d = pred[m] - obs[m];
      SS += d * d;
    }
    // Mean squared misfit over the noise variance, negated and weighted. With K = 4, SS = 8, w =
    // 0.25 and sigma2 = 0.5 this is -6 / 2 = -3.
    S = static_cast<double>(SS * -(1.0f - w)) / (static_cast<double>(K) * sigma2);
  }
  if (vVox > 0.0f && vWM > vVox) {
    // The penalty grows linearly with the excess as a fraction of the voxel. With w = 0.25, vVox =
    // 1 and vWM = 1.5, p is -25 · 0.5 = -12.5 and the score drops by 1.
    const float p = ((w * -100.0f) * (vWM - vVox)) / vVox;
    S = S + static_cast<double>(p) * 0.08;
  }
  return S;
}

double quorModel2::calcScore(const TNT::Array1D<float>& obs, const TNT::Array1D<float>& pred, float vWM, float vVox,
                             float w, double sigma2) {
  return calcScore(ptr(obs), static_cast<std::size_t>(obs.dim()), ptr(pred), static_cast<std::size_t>(pred.dim()),
                   vWM, vVox, w, sigma2);
}

double quorModel2::getScore(unsigned int i, unsigned int j, unsigned int k, const quorData& data) const {
  if (data.isMasked(i, j, k)) return 0.0;
  requireCreated();
  const float* obs = data.getRawPtr(i, j, k);
  // Without a measurement the length 0 differs from _K, so calcScore leaves out the misfit and
  // never reads the null pointer.
  const std::size_t nObs = obs ? data.volRaw->lDim : 0;
  getCachedForwardModel(i, j, k, static_cast<float>(data.getI0(i, j, k)), _pred.data());
  return calcScore(obs, nObs, _pred.data(), _K, volFascVolume->getScalar(i, j, k), fVoxVol, fFracWeight,
                   data.dSigma * data.dSigma);
}

double quorModel2::optimizeRatios(bool masked, double S0, const float* obs, std::size_t nObs, double& rw, double& c,
                                  double step, unsigned int n, float vVox, float w, const float* F, const float* GM,
                                  const float* CSF, std::size_t K, double sigma2, float* pred) {
  if (masked) return 0.0;
  // With a step of 0 the loops below would never end.
  QUOR_CHECK(step > 0);
  // Without passages the second loop tries only r = 0, which repeats the winner of the first loop
  // and so leaves rw at 0.
  const double tmax = n > 0 ? 1.0 : 0.0;
  const float s0 = static_cast<float>(S0);
  rw = 0.0;
  double best = 0.0;
  // Candidates by repeated addition: with step 0.1, eleven of them, the last
  // 0.9999999999999999. The first share is always taken; later ones only
  // when strictly better, so ties keep the smaller value.
  bool first = true;
  // The two shares are searched one after the other, not jointly: with step 0.1 that takes at most
  // 11 + 11 predictions instead of 121.
  for (double cc = 0.0; cc <= 1.0; cc += step) {
    getCachedForwardModel(0.0f, static_cast<float>(cc), s0, F, GM, CSF, K, 0.0f, vVox, pred);
    const double score = calcScore(obs, nObs, pred, K, 0.0f, vVox, w, sigma2);
    if (first || score > best) {
      c = cc;
      best = score;
      first = false;
    }
  }
  const float cf = static_cast<float>(c);
  for (double r = 0.0; r <= tmax; r += step) {
    // The fraction is passed both as a volume and as dRw, because the prediction reads the first
    // when vVox is positive and the second otherwise. As r stays at or below 1, no candidate draws
    // the overfill penalty.
    const float vWM = static_cast<float>(vVox * r);
    getCachedForwardModel(static_cast<float>(r), cf, s0, F, GM, CSF, K, vWM, vVox, pred);
    const double score = calcScore(obs, nObs, pred, K, vWM, vVox, w, sigma2);
    if (score > best) {
      rw = r;
      best = score;
    }
  }
  return best;
}

double quorModel2::optimizeRatios(bool masked, double S0, const TNT::Array1D<float>& obs, double& rw, double& c,
                                  double step, unsigned int n, float vVox, float w, const TNT::Array1D<float>& F,
                                  const TNT::Array1D<float>& GM, const TNT::Array1D<float>& CSF, double sigma2) {
  // Parts of different lengths predict nothing (an empty prediction).
  const std::size_t K =
      F.dim() == GM.dim() && F.dim() == CSF.dim() ? static_cast<std::size_t>(F.dim()) : std::size_t{0};
  std::vector<float> pred(K);
  return optimizeRatios(masked, S0, ptr(obs), static_cast<std::size_t>(obs.dim()), rw, c, step, n, vVox, w, ptr(F),
                        ptr(GM), ptr(CSF), K, sigma2, pred.data());
}

double quorModel2::optimizeRatios(const quorVoxel& v, const quorData& data) {
  const bool masked = data.isMasked(v[0], v[1], v[2]);
  if (masked) return 0.0;  // the stored fractions stay
  requireCreated();
  double rw = volRatioWM->getScalar(v[0], v[1], v[2]);
  double c = volRatioGM->getScalar(v[0], v[1], v[2]);
  const float* obs = data.getRawPtr(v[0], v[1], v[2]);
  const std::size_t nObs = obs ? data.volRaw->lDim : 0;
  // The fit gives the misfit its full weight (no penalty).
  const double best = optimizeRatios(false, data.getI0(v[0], v[1], v[2]), obs, nObs, rw, c, dRatioStep,
                                     volFascCount->getScalar(v[0], v[1], v[2]), fVoxVol, 0.0f,
                                     volFascSignal->getVectorPtr(v[0], v[1], v[2]), ptr(vGMSignal), ptr(vCSFSignal),
                                     _K, data.dSigma * data.dSigma, _pred.data());
  volRatioWM->setScalar(static_cast<float>(rw), v[0], v[1], v[2]);
  // getScore reads this share back, so a fit changes the later scores of the voxel even if its
  // fascicles stay the same.
  volRatioGM->setScalar(static_cast<float>(c), v[0], v[1], v[2]);
  return best;
}

double quorModel2::optimizeRatios(const TNT::Array1D<unsigned int>& vox, const quorData& data) {
  return optimizeRatios(voxelOf(vox), data);
}

void quorModel2::init(const quorData& data, DTIVolume<float>* volScore, double& dSumQ, bool showProgress) {
  requireCreated();
  QUOR_CHECK(volScore != nullptr);
  dSumQ = 0.0;
  ProgressBar bar(40);
  const unsigned X = volScore->iDim, Y = volScore->jDim, Z = volScore->kDim;
  const bool tensors = data.volTensor != nullptr;
  // A fascicle filling the voxel along the tensor's principal direction,
  // present only while the voxel is fitted.
  const float a = fVoxVol > 0.0f ? fVoxVol : 1.0f;
  for (unsigned z = 0; z < Z; ++z)
    for (unsigned y = 0; y < Y; ++y)
      for (unsigned x = 0; x < X; ++x) {
        double score = 0.0;
        if (!data.isMasked(x, y, z)) {
          if (tensors) {
            const quorVoxel v{x, y, z};
            const Vector3<float> t = data.getPDD(x, y, z);
            // The order matters: the passage must be in the maps when the fit reads count and mean
            // signal, and out again before getScore, so that the score describes the network
            // alone. What remains of the fit is the stored fractions.
            deltaFascicleVoxel(v, t, a, data, 1);
            optimizeRatios(v, data);
            deltaFascicleVoxel(v, t, a, data, -1);
          }
          score = getScore(x, y, z, data);
        }
        // The sum takes the double, while the score volume keeps a value rounded to float.
        dSumQ = dSumQ + score;
        volScore->setScalar(static_cast<float>(score), x, y, z);
        if (showProgress) bar.update(passPercent(x, y, z, X, Y, Z));
      }
  if (showProgress) {
    bar.update(100.0f);
    std::fputs("\n", stdout);
  }
}

bool quorModel2::deltaFascicle(const spVFasc& vf, const spPID& pid, const quorData& data, DTIVolume<float>* volScore,
                               double& dSumQ, int dir, bool refit) {
  QUOR_CHECK(vf != nullptr);
  // Tested before the other checks, so an empty fascicle returns false even when pid is null.
  if (vf->vV.empty()) return false;
  QUOR_CHECK(pid != nullptr);
  QUOR_CHECK(volScore != nullptr);
  QUOR_CHECK(dir == 1 || dir == -1);
  QUOR_CHECK(vf->vT.size() == vf->vV.size() && vf->vP.size() == vf->vV.size());
  _touched.clear();
  for (std::size_t k = 0; k < vf->vV.size(); ++k) {
    // The negated test skips NaN volumes as well as zero and negative ones. A voxel met only by
    // such passages is not rescored.
    if (!(vf->vP[k] > 0.0f)) continue;
    deltaFascicleVoxel(vf->vV[k], vf->vT[k], vf->vP[k], data, dir);
    _touched.insert(vf->vV[k]);
  }
  // Scoring waits until all passages are applied. A fascicle that visits voxels A, A, B updates
  // the maps three times but scores only two voxels, each with its final content.
  for (const quorVoxel& v : _touched.list()) {
    const double old = volScore->getScalar(v[0], v[1], v[2]);
    // A refit yields the best grid score, with the fraction from the grid and no penalty; getScore
    // uses the accumulated volume and fFracWeight.
    const double now = refit ? optimizeRatios(v, data) : getScore(v, data);
    // The cached score must be current, since only the difference is added: a voxel going from -3
    // to -2.5 moves a sum of -10 to -9.5.
    dSumQ = (now - old) + dSumQ;
    volScore->setScalar(static_cast<float>(now), v[0], v[1], v[2]);
  }
  if (dir == 1) {
    _vvf.vPID.push_back(pid);
    // vF runs parallel to vPID only if every addition fills both, so bPIDOnly must not change
    // while the network holds fascicles.
    if (!bPIDOnly) _vvf.vF.push_back(vf);
  } else {
    const unsigned int i = quorPID::FindSPID(_vvf.vPID, pid);
    // FindSPID returns the list size for an id it does not find. By now maps and scores have
    // changed, so returning false, which promises that nothing did, is no longer possible.
    if (i == _vvf.vPID.size()) quor::invariantFailed(__func__, "i!=_vvf.vPID.end()");
    if (!bPIDOnly) {
      QUOR_CHECK(i < _vvf.vF.size());
      // Both lists lose the same index, so ids and fascicles stay paired and the order of addition
      // is kept.
      _vvf.vF.erase(_vvf.vF.begin() + i);
    }
    _vvf.vPID.erase(_vvf.vPID.begin() + i);
  }
  return true;
}

namespace {
// pid may be null here, because deltaFascicle turns an empty fascicle away before it checks the
// id.
[[noreturn]] void refused(const char* what, const spPID& pid) {
  quor::stop(1, std::string(what) + ": the fascicle " + (pid ? pid->getString() : std::string("(no id)")) +
                    " has no voxels.");
}
}  // namespace

bool quorModel2::addFascicle(const spVFasc& vf, const spPID& pid, const quorData& data, DTIVolume<float>* volScore,
                             double& dSumQ) {
  if (!deltaFascicle(vf, pid, data, volScore, dSumQ, 1, false)) refused(__func__, pid);
  return true;
}

bool quorModel2::removeFascicle(const spVFasc& vf, const spPID& pid, const quorData& data,
                                DTIVolume<float>* volScore, double& dSumQ) {
  if (!deltaFascicle(vf, pid, data, volScore, dSumQ, -1, false)) refused(__func__, pid);
  return true;
}

void quorModel2::calcTensorScore(const quorData& data, DTIVolume<float>* volScore, double& dSumQ, bool showProgress) {
  // Cleared before the tensor test, so the caller gets 0 even when nothing can be scored.
  dSumQ = 0.0;
  if (!data.volTensor) {
    std::cerr << "Need tensor data to calculate tensor score!" << std::endl;
    return;
  }
  requireCreated();
  QUOR_CHECK(volScore != nullptr);
  QUOR_CHECK(data.volTensor->lDim >= 6);
  ProgressBar bar(40);
  const unsigned X = volScore->iDim, Y = volScore->jDim, Z = volScore->kDim;
  for (unsigned z = 0; z < Z; ++z)
    for (unsigned y = 0; y < Y; ++y)
      for (unsigned x = 0; x < X; ++x) {
        double score = 0.0;
        if (!data.isMasked(x, y, z)) {
          // Stored xx, xy, yy, xz, yz, zz.
          const float* c = data.volTensor->getVectorPtr(x, y, z);
          // Six stored values fill the symmetric matrix: c[1], c[3] and c[4] each appear twice, on
          // both sides of the diagonal.
          const float D[3][3] = {{c[0], c[1], c[3]}, {c[1], c[2], c[4]}, {c[3], c[4], c[5]}};
          calcTensorModel(data.vQVecs.data(), _K, data.getI0(x, y, z), _b, D, volFascSignal->getVectorPtr(x, y, z));
          // One passage that fills the voxel gives a fascicle share of exactly 1 when the voxel
          // volume is positive. Gray matter and free water then drop out, no penalty applies, and
          // getScore compares the tensor's signal alone with the measurement.
          volFascCount->setScalar(1u, x, y, z);
          volFascVolume->setScalar(fVoxVol, x, y, z);
          score = getScore(x, y, z, data);
        }
        dSumQ = dSumQ + score;
        volScore->setScalar(static_cast<float>(score), x, y, z);
        if (showProgress) bar.update(passPercent(x, y, z, X, Y, Z));
      }
  if (showProgress) {
    bar.update(100.0f);
    std::fputs("\n", stdout);
  }
}

void quorModel2::clearNetwork() {
  _vvf.clear();
  // Before CreateFromI there are no maps, and emptying the list is all there is to do.
  if (!volFascSignal) return;
  // The gray-matter shares survive, so an init without tensors, which fits nothing, scores the
  // emptied voxels with the earlier shares. The caller's score volume and sum still describe the
  // old network until then.
  volFascSignal->setAllValsDefault();
  volFascVolume->setAllValsDefault();
  volFascCount->setAllValsDefault();
}
