// The sampler's whole-pathway terms, written once for every mutation and
// the chain: A, the absorption weight (start and end regions, white matter
// between), P, the smoothness prior scaled by an inverse temperature, and L,
// the data likelihood scaled by one. Each caller gives the scale, the
// prior's spread and whether the likelihood reads the PDF parameters, as
// each uses them differently. Holds the regions and absorption settings the
// driver fills from the parameters file; the volumes are not owned.
//
// On shared pathways the values are kept for the pathways last scored (a
// chain's current pathway is scored by every proposal from it), and a
// proposal's values are computed only at the points whose neighbours differ
// from the pathway it was made from. The sums are those of the whole-pathway
// measures to the bit, cached or not. A kept value is used only while its
// pathway lives and holds the same points, and only with the settings it was
// computed with.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "legacy/pathlib/DTIPathway.h"
#include "legacy/pathlib/DTIVector.h"
#include "legacy/pathlib/DTIVolumeInterface.h"
#include "pathlib/DTITractParamsFile.h"  // DTIPathWeight

namespace legacy {

class DTIPathwayTerms {
 public:
  // The likelihood's shape values inside the sampler (the parameters file's
  // shape-function values do not reach it).
  static constexpr double kLinMidCl = 0.175;
  static constexpr double kLinWidthCl = 0.15;
  static constexpr double kUniformS = 80;

  // Time spent in the terms, for the benchmarks; off unless a sink is given.
  struct Profile {
    long long calls = 0;
    std::chrono::nanoseconds spent{0};
  };

  DTIPathwayTerms(const DTITensorVolumeInterface* tensors, const DTIScalarVolumeInterface* fa);

  // Boxes in voxel units, centre and edge lengths; a valid region counts
  // only its mask voxels (negative FA).
  void setEndBox(const DTIVector& pos, const DTIVector& size);
  void setStartBox(const DTIVector& pos, const DTIVector& size);
  void setEndValid(bool v) { _end_valid = v; }
  void setStartValid(bool v) { _start_valid = v; }
  void setAbsorptionThreshold(double t) { _fa_threshold = t; }
  void setAbsorptionRateNormal(double r) { _rate_normal = r; }
  void setAbsorptionPenalty(double p) { _penalty = p; }
  void setSmoothnessStd(double s) { _smoothness_std = s; }

  const DTIVector& endPos() const { return _end_pos; }
  const DTIVector& endSize() const { return _end_size; }
  const DTIVector& startPos() const { return _start_pos; }
  const DTIVector& startSize() const { return _start_size; }
  bool endValid() const { return _end_valid; }
  bool startValid() const { return _start_valid; }
  double absorptionThreshold() const { return _fa_threshold; }
  double absorptionRateNormal() const { return _rate_normal; }
  double absorptionPenalty() const { return _penalty; }
  double smoothnessStd() const { return _smoothness_std; }
  const DTITensorVolumeInterface* tensors() const { return _tensors; }
  const DTIScalarVolumeInterface* fa() const { return _fa; }

  // A: not scaled by any temperature.
  double absorption(DTIPathwayInterface* path) const;
  // P: the Watson prior of every turn, sd as its concentration, scaled by b.
  double prior(DTIPathwayInterface* path, double b, double sd) const;
  // L: every step's likelihood scaled by b, from the PDF parameters when pdf
  // is given, else from the tensors' principal directions.
  double likelihood(DTIPathwayInterface* path, double b, const DTIVectorVolumeInterface* pdf) const;
  // The same terms of shared pathways, kept as described above. like: a
  // pathway the values of shared points may be taken from (the current
  // pathway of a proposal); it is scored first.
  double absorption(const std::shared_ptr<DTIPathway>& path, const std::shared_ptr<DTIPathway>& like = nullptr) const;
  double prior(const std::shared_ptr<DTIPathway>& path, double b, double sd,
               const std::shared_ptr<DTIPathway>& like = nullptr) const;
  double likelihood(const std::shared_ptr<DTIPathway>& path, double b, const DTIVectorVolumeInterface* pdf,
                    const std::shared_ptr<DTIPathway>& like = nullptr) const;
  // P when the weight type takes the prior (PRIOR, POST), plus L when it
  // takes the likelihood (LIKE, POST); 0 for UNIF.
  double weighted(const std::shared_ptr<DTIPathway>& path, DTIPathWeight type, double b, double sd,
                  const DTIVectorVolumeInterface* pdf) const;
  // The terms of proposed less those of current, term by term
  // (P(proposed) - P(current), then L); current's are left out when null.
  double weightedDifference(const std::shared_ptr<DTIPathway>& proposed, const std::shared_ptr<DTIPathway>& current,
                            DTIPathWeight type, double b, double sd, const DTIVectorVolumeInterface* pdf) const;
  // A(proposed) - A(current), current's left out when null.
  double absorptionDifference(const std::shared_ptr<DTIPathway>& proposed,
                              const std::shared_ptr<DTIPathway>& current) const;

  static bool takesPrior(DTIPathWeight t) { return t == PRIOR || t == POST; }
  static bool takesLikelihood(DTIPathWeight t) { return t == LIKE || t == POST; }

  void setProfile(Profile* p) { _profile = p; }
  // Keeps values in the same store as other (values are kept per settings,
  // so terms of other regions or rates never share one).
  void shareKeptValues(const DTIPathwayTerms& other) { _cache = other._cache; }

 private:
  enum Kind { ABSORPTION, PRIOR_TERM, LIKELIHOOD };
  // What a kept value depends on besides the pathway, b and the spread:
  // the volumes, and for the absorption the regions and rates.
  struct Settings {
    const void* tensors = nullptr;
    const void* fa = nullptr;
    const void* pdf = nullptr;
    float boxes[12] = {0};
    bool endValid = false, startValid = false;
    double threshold = 0, rateNormal = 0, penalty = 0;
  };
  struct Entry {
    std::weak_ptr<DTIPathway> path;
    const DTIPathway* raw = nullptr;
    std::vector<Vector3<float>> points;  // the points the values were computed from
    Kind kind = ABSORPTION;
    double b = 0, sd = 0;
    Settings settings;
    std::vector<double> terms;
    double sum = 0;
    std::uint64_t lastUse = 0;
  };
  struct Cache {
    std::vector<const DTIPathway*> keys;  // entries[i].raw, scanned first
    std::vector<Entry> entries;
    std::uint64_t uses = 0;
    std::vector<char> known;
  };
  static constexpr std::size_t kCacheSize = 32;

  double cached(Kind kind, const std::shared_ptr<DTIPathway>& path, double b, double sd,
                const DTIVectorVolumeInterface* pdf, const std::shared_ptr<DTIPathway>& like) const;
  Settings settingsFor(Kind kind, const DTIVectorVolumeInterface* pdf) const;
  static bool sameSettings(const Settings& a, const Settings& b);
  Entry* find(Kind kind, const std::shared_ptr<DTIPathway>& path, double b, double sd, const Settings& s) const;
  double compute(Kind kind, const std::vector<Vector3<float>>& pts, double b, double sd,
                 const DTIVectorVolumeInterface* pdf, std::vector<double>& terms,
                 const std::vector<char>* known) const;

  const DTITensorVolumeInterface* _tensors;
  const DTIScalarVolumeInterface* _fa;
  DTIVector _end_pos, _end_size, _start_pos, _start_size;
  bool _end_valid = false, _start_valid = false;
  double _fa_threshold = 0.19;
  double _rate_normal = 0.005;
  double _penalty = 1.4e-87;
  double _smoothness_std = 0.628;
  Profile* _profile = nullptr;
  std::shared_ptr<Cache> _cache = std::make_shared<Cache>();
};

}  // namespace legacy
