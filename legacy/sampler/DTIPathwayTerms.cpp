#include "legacy/sampler/DTIPathwayTerms.h"

#include "legacy/pathlib/DTIStats.h"

namespace legacy {

namespace {

DTIVector three(const DTIVector& v) {
  DTIVector out(3, 0.0f);
  for (int a = 0; a < 3 && a < v.dim(); ++a) out[a] = v[a];
  return out;
}

// Adds the time of one term to the profile, when there is one.
class Timed {
 public:
  explicit Timed(DTIPathwayTerms::Profile* p) : _p(p) {
    if (_p) _t0 = std::chrono::steady_clock::now();
  }
  ~Timed() {
    if (!_p) return;
    ++_p->calls;
    _p->spent += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - _t0);
  }
  Timed(const Timed&) = delete;
  Timed& operator=(const Timed&) = delete;

 private:
  DTIPathwayTerms::Profile* _p;
  std::chrono::steady_clock::time_point _t0;
};

}  // namespace

DTIPathwayTerms::DTIPathwayTerms(const DTITensorVolumeInterface* tensors, const DTIScalarVolumeInterface* fa)
    : _tensors(tensors),
      _fa(fa),
      _end_pos(3, 0.0f),
      _end_size(3, 0.0f),
      _start_pos(3, 0.0f),
      _start_size(3, 0.0f) {}

void DTIPathwayTerms::setEndBox(const DTIVector& pos, const DTIVector& size) {
  _end_pos = three(pos);
  _end_size = three(size);
}

void DTIPathwayTerms::setStartBox(const DTIVector& pos, const DTIVector& size) {
  _start_pos = three(pos);
  _start_size = three(size);
}

double DTIPathwayTerms::absorption(DTIPathwayInterface* path) const {
  Timed t(_profile);
  return DTIStats::computeLogAbsorptionWeight(path, -1, _fa, _end_pos, _end_size, _end_valid, _start_pos,
                                              _start_size, _start_valid, 0, -1, -1, _fa_threshold, _rate_normal,
                                              _penalty);
}

double DTIPathwayTerms::prior(DTIPathwayInterface* path, double b, double sd) const {
  Timed t(_profile);
  return DTIStats::computeLogPrior(path, -1, -1, b, false, sd, -1, -1, -1.0, 0);
}

double DTIPathwayTerms::likelihood(DTIPathwayInterface* path, double b, const DTIVectorVolumeInterface* pdf) const {
  Timed t(_profile);
  return DTIStats::computeLogLikelihood(path, -1, -1, -1, _tensors, _fa, _end_pos, _end_size, false, 0, b, false, -1,
                                        -1, pdf, kLinMidCl, kLinWidthCl, kUniformS);
}

double DTIPathwayTerms::weighted(DTIPathwayInterface* path, DTIPathWeight type, double b, double sd,
                                 const DTIVectorVolumeInterface* pdf) const {
  double s = 0;
  if (takesPrior(type)) s += prior(path, b, sd);
  if (takesLikelihood(type)) s += likelihood(path, b, pdf);
  return s;
}

double DTIPathwayTerms::weightedDifference(DTIPathwayInterface* proposed, DTIPathwayInterface* current,
                                           DTIPathWeight type, double b, double sd,
                                           const DTIVectorVolumeInterface* pdf) const {
  double r = 0;
  if (takesPrior(type)) r += prior(proposed, b, sd) - (current ? prior(current, b, sd) : 0.0);
  if (takesLikelihood(type)) r += likelihood(proposed, b, pdf) - (current ? likelihood(current, b, pdf) : 0.0);
  return r;
}

}  // namespace legacy
