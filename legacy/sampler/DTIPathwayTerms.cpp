/*
 * Evaluates the absorption, prior and likelihood of a pathway from per-point terms and keeps
 * recent results for reuse. The shared-pointer calls go through cached, which returns a kept sum
 * when find recognises the pathway, arguments and settings. Otherwise it fills a slot, copying the
 * terms of points whose surroundings match those in the pathway given as like and leaving the rest
 * to compute. The difference methods evaluate current first, so that its terms are there to copy
 * for proposed.
 */
#include "legacy/sampler/DTIPathwayTerms.h"

#include <cstring>

#include "legacy/pathlib/DTIStats.h"

namespace legacy {

namespace {

// Bit for bit (a value kept for 0 is not one for -0).
bool samePoint(const Vector3<float>& a, const Vector3<float>& b) {
  std::uint32_t x[3], y[3];
  std::memcpy(x, &a.x, 4);
  std::memcpy(x + 1, &a.y, 4);
  std::memcpy(x + 2, &a.z, 4);
  std::memcpy(y, &b.x, 4);
  std::memcpy(y + 1, &b.y, 4);
  std::memcpy(y + 2, &b.z, 4);
  return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2])) == 0;
}

// The size test comes first, and an empty list never reaches memcmp, since its data pointer may be
// null.
bool samePoints(const std::vector<Vector3<float>>& a, const ::DTIPathway::PointList& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
}

// Unlike ==, this lets a NaN argument match itself, so a value kept for it can be found again.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Pads or cuts to three axes, which settingsFor relies on when it reads a fixed three from each
// box vector: (4, 5) becomes (4, 5, 0).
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
  // Runs after the return value is computed, so the whole term is timed on each return path. Hits
  // in the cache count as calls too.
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

// The raw-pointer forms compute afresh and keep nothing, because recognising a pathway later needs
// the ownership a shared pointer carries.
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


// ----- kept values on shared pathways ---------------------------------------------

double DTIPathwayTerms::absorption(const std::shared_ptr<DTIPathway>& path, const std::shared_ptr<DTIPathway>& like) const {
  return cached(ABSORPTION, path, 0, 0, nullptr, like);
}

double DTIPathwayTerms::prior(const std::shared_ptr<DTIPathway>& path, double b, double sd,
                              const std::shared_ptr<DTIPathway>& like) const {
  return cached(PRIOR_TERM, path, b, sd, nullptr, like);
}

double DTIPathwayTerms::likelihood(const std::shared_ptr<DTIPathway>& path, double b,
                                   const DTIVectorVolumeInterface* pdf, const std::shared_ptr<DTIPathway>& like) const {
  return cached(LIKELIHOOD, path, b, 0, pdf, like);
}

double DTIPathwayTerms::weighted(const std::shared_ptr<DTIPathway>& path, DTIPathWeight type, double b, double sd,
                                 const DTIVectorVolumeInterface* pdf) const {
  double s = 0;
  if (takesPrior(type)) s += prior(path, b, sd);
  if (takesLikelihood(type)) s += likelihood(path, b, pdf);
  return s;
}

double DTIPathwayTerms::weightedDifference(const std::shared_ptr<DTIPathway>& proposed,
                                           const std::shared_ptr<DTIPathway>& current, DTIPathWeight type, double b,
                                           double sd, const DTIVectorVolumeInterface* pdf) const {
  double r = 0;
  if (takesPrior(type)) {
    // Current is looked up before proposed, so its entry exists when proposed asks for it as like.
    // In the other order a current not yet kept would give nothing to copy.
    const double c = current ? prior(current, b, sd) : 0.0;
    r += prior(proposed, b, sd, current) - c;
  }
  if (takesLikelihood(type)) {
    const double c = current ? likelihood(current, b, pdf) : 0.0;
    r += likelihood(proposed, b, pdf, current) - c;
  }
  return r;
}

double DTIPathwayTerms::absorptionDifference(const std::shared_ptr<DTIPathway>& proposed,
                                             const std::shared_ptr<DTIPathway>& current) const {
  const double c = current ? absorption(current) : 0.0;
  return absorption(proposed, current) - c;
}

// Records just the inputs the kind depends on, so moving a box or changing the penalty leaves kept
// prior and likelihood values usable.
DTIPathwayTerms::Settings DTIPathwayTerms::settingsFor(Kind kind, const DTIVectorVolumeInterface* pdf) const {
  Settings s;
  if (kind == PRIOR_TERM) return s;
  s.fa = _fa;
  if (kind == LIKELIHOOD) {
    s.tensors = _tensors;
    s.pdf = pdf;
    return s;
  }
  const DTIVector* v[4] = {&_end_pos, &_end_size, &_start_pos, &_start_size};
  // Three slots for each vector, in the order of v: i = 2 and a = 1 give slot 7, the second axis
  // of the start position.
  for (int i = 0; i < 4; ++i)
    for (int a = 0; a < 3; ++a) s.boxes[3 * i + a] = (*v[i])[a];
  s.endValid = _end_valid;
  s.startValid = _start_valid;
  s.threshold = _fa_threshold;
  s.rateNormal = _rate_normal;
  s.penalty = _penalty;
  return s;
}

bool DTIPathwayTerms::sameSettings(const Settings& a, const Settings& b) {
  // Volumes are compared by address alone, so a kept value holds only while their contents stay
  // the same.
  return a.tensors == b.tensors && a.fa == b.fa && a.pdf == b.pdf &&
         std::memcmp(a.boxes, b.boxes, sizeof a.boxes) == 0 && a.endValid == b.endValid &&
         a.startValid == b.startValid && sameBits(a.threshold, b.threshold) && sameBits(a.rateNormal, b.rateNormal) &&
         sameBits(a.penalty, b.penalty);
}

DTIPathwayTerms::Entry* DTIPathwayTerms::find(Kind kind, const std::shared_ptr<DTIPathway>& path, double b, double sd,
                                              const Settings& s) const {
  Cache& cache = *_cache;
  const DTIPathway* raw = path.get();
  // keys runs parallel to entries, so a slot of another pathway is passed over on one pointer
  // comparison; the costly comparison of points comes last.
  for (std::size_t i = 0; i < cache.keys.size(); ++i) {
    if (cache.keys[i] != raw) continue;
    Entry& e = cache.entries[i];
    if (e.kind != kind || !sameBits(e.b, b) || !sameBits(e.sd, sd) || !sameSettings(e.settings, s)) continue;
    // The same pathway object (not one made since at a reused address), with
    // the same points.
    if (e.path.owner_before(path) || path.owner_before(e.path) || !samePoints(e.points, path->points())) continue;
    // Being found as a base counts as a use as well, which puts a current pathway further back in
    // the queue for replacement.
    e.lastUse = ++cache.uses;
    return &e;
  }
  return nullptr;
}

double DTIPathwayTerms::compute(Kind kind, const std::vector<Vector3<float>>& pts, double b, double sd,
                                const DTIVectorVolumeInterface* pdf, std::vector<double>& terms,
                                const std::vector<char>* known) const {
  switch (kind) {
    case ABSORPTION:
      return DTIStats::logAbsorptionTerms(pts, _fa, _end_pos, _end_size, _end_valid, _start_pos, _start_size,
                                          _start_valid, _fa_threshold, _rate_normal, _penalty, terms, known);
    case PRIOR_TERM:
      return DTIStats::logPriorTerms(pts, b, sd, terms, known);
    case LIKELIHOOD:
      return DTIStats::logLikelihoodTerms(pts, _tensors, _fa, b, pdf, kLinMidCl, kLinWidthCl, kUniformS, terms,
                                          known);
  }
  return 0;
}

double DTIPathwayTerms::cached(Kind kind, const std::shared_ptr<DTIPathway>& path, double b, double sd,
                               const DTIVectorVolumeInterface* pdf, const std::shared_ptr<DTIPathway>& like) const {
  if (!path) return 0;
  Timed t(_profile);
  const Settings settings = settingsFor(kind, pdf);
  if (const Entry* hit = find(kind, path, b, sd, settings)) return hit->sum;
  Cache& cache = *_cache;
  const Entry* base = like && like != path ? find(kind, like, b, sd, settings) : nullptr;

  // The slot to fill: a new one, else the one used longest ago (never the
  // base's, whose values are read while the slot is filled).
  std::size_t slotIndex;
  if (cache.entries.size() < kCacheSize) {
    cache.entries.emplace_back();
    cache.keys.push_back(nullptr);
    slotIndex = cache.entries.size() - 1;
    if (base) base = find(kind, like, b, sd, settings);  // the list may have moved
  } else {
    slotIndex = kCacheSize;
    for (std::size_t i = 0; i < cache.entries.size(); ++i)
      if (&cache.entries[i] != base &&
          (slotIndex == kCacheSize || cache.entries[i].lastUse < cache.entries[slotIndex].lastUse))
        slotIndex = i;
  }
  Entry& e = cache.entries[slotIndex];
  cache.keys[slotIndex] = path.get();
  e.lastUse = ++cache.uses;
  const auto& pts = path->points();
  e.path = path;
  e.raw = path.get();
  // A separate copy of the points lets find notice a pathway edited in place after its value was
  // kept.
  e.points.assign(pts.begin(), pts.end());
  e.kind = kind;
  e.b = b;
  e.sd = sd;
  e.settings = settings;
  e.terms.assign(pts.size(), 0.0);
  // The values of points whose neighbourhood is the same in the pathway it
  // was made from: the common prefix and suffix of the two point lists.
  const std::vector<char>* known = nullptr;
  if (base) {
    const std::vector<Vector3<float>>& from = base->points;
    const int np = static_cast<int>(pts.size()), nc = static_cast<int>(from.size());
    // P counts equal points from the front, S from the back. A segment 7 to 15 regrown in a
    // pathway that went from 30 to 32 points gives P = 8 and S = 17 when the inner nodes all
    // changed. For the prior, the turns up to 6 and from 16 on are then copied, and 7 to 15 are
    // computed.
    int P = 0, S = 0;
    while (P < np && P < nc && samePoint(pts[P], from[P])) ++P;
    while (S < np && S < nc && samePoint(pts[np - 1 - S], from[nc - 1 - S])) ++S;
    cache.known.assign(pts.size(), 0);
    auto take = [&](int j, int src) {
      e.terms[j] = base->terms[src];
      cache.known[j] = 1;
    };
    for (int j = 0; j < np; ++j) {
      // Point 16 of 32 corresponds to point 14 of 30.
      const int fromEnd = j - np + nc;  // the same place counted from the end
      const bool first = j == 0, last = j == np - 1;
      switch (kind) {
        case PRIOR_TERM:  // the turn at j: points j - 1 .. j + 1
          // The ends have no turn, so they stay unmarked.
          if (first || last) break;
          if (j + 1 < P) take(j, j);
          else if (j - 1 >= np - S) take(j, fromEnd);
          break;
        case LIKELIHOOD:  // the step at j: points j - 1 .. j + 1, its role (first, last, between)
          if (last) {
            // The last step spans two points, so both have to match. Its source is the last step
            // of the old list, not one between.
            if (np > 1 && S >= 2) take(j, nc - 1);
          } else if (j + 1 < P) {
            // P is at most nc, so j + 1 < P also puts j before the old last point, and a last step
            // is not copied into one between.
            take(j, j);
          } else if (!first && j - 1 >= np - S) {
            take(j, fromEnd);
          }
          break;
        case ABSORPTION:  // point j and its role
          if (first) {
            if (P >= 1) take(j, 0);
          } else if (last) {
            if (S >= 1 && nc > 1) take(j, nc - 1);
          } else if (j < P && j < nc - 1) {
            // The extra bounds guard the role: the source must not be the old last point here, nor
            // the old first point in the branch below, as the term depends on whether a point is
            // an end.
            take(j, j);
          } else if (j >= np - S && fromEnd > 0) {
            take(j, fromEnd);
          }
          break;
      }
    }
    // The marks live in a buffer of the cache that the next miss with a base overwrites, so they
    // serve this one compute call.
    known = &cache.known;
  }
  // e.terms goes in with the copied values in place and the others at 0.
  e.sum = compute(kind, e.points, b, sd, pdf, e.terms, known);
  return e.sum;
}

}  // namespace legacy
