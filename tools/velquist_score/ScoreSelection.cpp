// Selection modes of Score and the output database they write.
#include <algorithm>
#include <iostream>

#include "DTIPathwayIO.h"
#include "DTIStats.h"
#include "DTITrackingData.h"
#include "Score.h"

namespace {

// The whole-input modes add the input database's own pathways to the output
// database; the input database stays their only owner, so the output lets
// go of them before it is destroyed.
class BorrowingOutput {
 public:
  explicit BorrowingOutput(std::unique_ptr<DTIPathwayDatabase> db) : _db(std::move(db)) {}
  ~BorrowingOutput() {
    if (_db) _db->clearAllPathways();
  }
  BorrowingOutput(const BorrowingOutput&) = delete;
  BorrowingOutput& operator=(const BorrowingOutput&) = delete;
  DTIPathwayDatabase* get() const { return _db.get(); }

 private:
  std::unique_ptr<DTIPathwayDatabase> _db;
};

bool isPdbOutput(const std::string& name) {
  return Score::inputKind(name, true) == Score::InputKind::Pdb;
}

}  // namespace

// Builds an empty database with the output's headers. Voxel size and scene dimension are copied
// only when an input database exists; writeOutputDB later replaces the voxel size with that of the
// pdf volume. Modes that write in portions call this again for each new portion, so everything a
// portion's header needs must be set here.
std::unique_ptr<DTIPathwayDatabase> Score::getOutputDB() const {
  auto out = std::make_unique<DTIPathwayDatabase>();
  if (_inputDB) {
    double voxel[3];
    unsigned int dims[3];
    _inputDB->getVoxelSize(voxel);
    _inputDB->getSceneDimension(dims);
    out->setVoxelSize(voxel);
    out->setSceneDimension(dims);
  }
  out->addAlgorithmHeader(new DTIPathwayAlgorithmHeader("Velquist"));
  const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  out->setTransformMatrix(identity);
  out->clearStatisticHeaders();
  // The order of these four headers is a contract with addPathwayToOutDB, which fills them by the
  // literal indices 0 to 3 and passes 4 as their count. Adding or moving a header means changing
  // both places.
  out->addStatisticHeader(new DTIPathwayStatisticHeader("Length", "Local Length", true, 0));
  out->addStatisticHeader(new DTIPathwayStatisticHeader("Score", "Local Score", false, 1));
  out->addStatisticHeader(new DTIPathwayStatisticHeader("Avg. Score", "NA", false, 2));
  out->addStatisticHeader(new DTIPathwayStatisticHeader("Linearity", "Local Linearity", true, 3));
  return out;
}

// Fills the statistics of p and adds it to out. The meaning of score depends on _aggScore: the sum
// over the points when it is set, the mean per point otherwise; the missing one is derived, so
// both are stored. With 50 points, a sum of -100 gives a mean of -2, and a mean of -2 gives back
// -100.
void Score::addPathwayToOutDB(DTIPathway* p, DTIPathwayDatabase* out, float score) {
  const float points = static_cast<float>(p->getNumPoints());
  p->initializePathStatistics(4, out->getStatisticHeaders(), true);
  DTIStats::computeLength(p, 0, p->getStepSize());
  if (_aggScore) {
    p->setPathStatistic(1, score);
    p->setPathStatistic(2, score / points);
  } else {
    p->setPathStatistic(1, points * score);
    p->setPathStatistic(2, score);
  }
  // The sequential mode skips linearity; saveConsecutivePathways sets _seqMode before it adds its
  // first pathway.
  if (!_seqMode) DTIStats::computeLinearity(p, 3, pdfVolume());
  out->addPathway(p);
}

// Writes out to the output file: first = true starts the file anew, false adds to what this run
// already wrote. Tracking data and the pdf volume must be loaded, since the voxel size comes from
// that volume.
bool Score::writeOutputDB(DTIPathwayDatabase* out, bool first) {
  if (!_trackingData || !pdfVolume()) return fail("Unable to load pathways before tractography data.");
  double acpc[3];
  computeAcpc(acpc);
  out->setVoxelSize(pdfVolume()->voxSize);
  if (!_format->saveAny(out, first, _outputFile, acpc))
    return fail("Cannot write output file " + _outputFile);
  return true;
}

// The sort is stable, so pathways with equal scores keep their input order and a cut after K among
// ties gives the same choice for the same input.
void Score::sortDescending(std::vector<PathSample>& samples) {
  std::stable_sort(samples.begin(), samples.end(),
                   [](const PathSample& a, const PathSample& b) { return a.score > b.score; });
}

// Brings the samples of one pair next to each other, which the grouping loop of
// saveAllPairsTopScoringPathways depends on: (2,7), (1,9), (2,3) becomes (1,9), (2,3), (2,7).
void Score::sortByPair(std::vector<AllPairsSample>& samples) {
  std::stable_sort(samples.begin(), samples.end(), [](const AllPairsSample& a, const AllPairsSample& b) {
    return a.lowId != b.lowId ? a.lowId < b.lowId : a.highId < b.highId;
  });
}

// Keeps the pathways whose score lies between thresh and maxScore, both ends included. With thresh
// -5 and maxScore -2, the scores -1, -2, -4, -6 yield -2 and -4.
bool Score::saveThresholdScorePathways(float thresh, bool useMax, float maxScore) {
  if (_verbose) std::cerr << "Initializing output database...\n";
  if (!scoreAllPathways(lengthParam(), smoothParam(), shapeParam(), false)) return false;
  BorrowingOutput out(getOutputDB());
  sortDescending(_pathSamples);
  if (_verbose) {
    std::cerr << "Returning all pathways with log2 scores between: " << thresh << " -> ";
    if (useMax) {
      std::cerr << maxScore;
    } else if (!_pathSamples.empty()) {
      std::cerr << _pathSamples.front().score;
    } else {
      std::cerr << "(no scored pathway)";
    }
    std::cerr << "\n";
  }
  for (const PathSample& s : _pathSamples) {
    // Scores descend, so the first one below thresh ends the search. The negated form also stops
    // at once for a NaN threshold, which selects nothing.
    if (!(s.score >= thresh)) break;
    // Too high a score is skipped, not a reason to stop: the highest come first and those within
    // the bound follow.
    if (useMax && !(s.score <= maxScore)) continue;
    addPathwayToOutDB(_inputDB->getPathway(s.index), out.get(), s.score);
  }
  if (_verbose) std::cerr << "Output contains " << out.get()->getNumFibers() << " pathways.\n";
  return writeOutputDB(out.get(), true);
}

bool Score::saveTopScoringPathways(int K) {
  if (_verbose) std::cerr << "Initializing output database...\n";
  if (!scoreAllPathways(lengthParam(), smoothParam(), shapeParam(), false)) return false;
  BorrowingOutput out(getOutputDB());
  sortDescending(_pathSamples);
  if (_verbose) std::cerr << "Returning highest " << K << " pathways from database.\n";
  // K is tested before the cast, because a negative value would turn into a huge unsigned one. K =
  // 10 with 3 samples keeps 3; K = 0 or below keeps none and still writes an output.
  const std::size_t keep = K > 0 ? std::min<std::size_t>(static_cast<std::size_t>(K), _pathSamples.size()) : 0;
  for (std::size_t i = 0; i < keep; ++i) {
    const PathSample& s = _pathSamples[i];
    addPathwayToOutDB(_inputDB->getPathway(s.index), out.get(), s.score);
  }
  if (_verbose) std::cerr << "Output contains " << out.get()->getNumFibers() << " pathways.\n";
  return writeOutputDB(out.get(), true);
}

// Applies K to each pair of ids separately, not to the total: with K = 2, a pair with 3 pathways
// and a pair with 1 give 3 in the output.
bool Score::saveAllPairsTopScoringPathways(int K) {
  if (_verbose) std::cerr << "Initializing output database...\n";
  if (!scoreAllPathways(lengthParam(), smoothParam(), shapeParam(), true)) return false;
  BorrowingOutput out(getOutputDB());
  sortByPair(_auxPairSamples);
  long long pairs = 0;
  std::vector<PathSample> group;
  // The loop has no step of its own: i jumps to end, the start of the next pair. Sample i always
  // matches itself, so end moves by at least one and the loop finishes.
  for (std::size_t i = 0; i < _auxPairSamples.size();) {
    std::size_t end = i;
    group.clear();
    while (end < _auxPairSamples.size() && _auxPairSamples[end].lowId == _auxPairSamples[i].lowId &&
           _auxPairSamples[end].highId == _auxPairSamples[i].highId) {
      group.push_back({_auxPairSamples[end].score, _auxPairSamples[end].index});
      ++end;
    }
    sortDescending(group);
    const std::size_t keep = K > 0 ? std::min<std::size_t>(static_cast<std::size_t>(K), group.size()) : 0;
    for (std::size_t g = 0; g < keep; ++g)
      addPathwayToOutDB(_inputDB->getPathway(group[g].index), out.get(), group[g].score);
    ++pairs;
    i = end;
  }
  if (_verbose)
    std::cerr << "Output contains " << out.get()->getNumFibers() << " pathways over a total of " << pairs
              << " ROI voxel pairs.\n";
  return writeOutputDB(out.get(), true);
}

// Takes the first K pathways in input order, reading them one by one instead of loading the whole
// input. Nothing is scored here, so 0 is stored as both score and average.
bool Score::saveConsecutivePathways(int K) {
  _seqMode = true;
  // A failed opening that still left a database does not end the run here; _failed decides the
  // result further down.
  if (!initInputDB(_inputFile.c_str()) && !_inputDB) return false;
  std::unique_ptr<DTIPathwayDatabase> out = getOutputDB();
  // An input found damaged before anything was written leaves the output as
  // it was.
  if (K <= 0) return !_failed && writeOutputDB(out.get(), true);

  if (isPdbOutput(_outputFile)) {
    // A .pdb file cannot be appended to: collect everything, write once.
    for (int taken = 0; taken < K; ++taken) {
      std::unique_ptr<DTIPathway> p = getPathway();
      if (!p) break;
      // Each pathway read here belongs to this loop alone, so release hands it to out for good.
      // That is why out is a plain unique_ptr and not a BorrowingOutput.
      addPathwayToOutDB(p.release(), out.get(), 0.0f);
    }
    if (_verbose) std::cerr << "Output contains " << out->getNumFibers() << " pathways.\n";
    return !_failed && writeOutputDB(out.get(), true);
  }

  bool first = true;
  int taken = 0;
  while (taken < K) {
    std::unique_ptr<DTIPathway> p = getPathway();
    if (!p) break;
    addPathwayToOutDB(p.release(), out.get(), 0.0f);
    ++taken;
    // A full portion is written and replaced by an empty database, so memory holds one portion at
    // a time. If portions were 1000 long, K = 2500 would write 1000, 1000 and then 500 after the
    // loop.
    if (portionUsedUp()) {
      if (_verbose) std::cerr << "Writing " << taken << " pathways.\n";
      if (!writeOutputDB(out.get(), first)) return false;
      out = getOutputDB();
      first = false;
    }
  }
  if (_verbose) std::cerr << "Output contains " << taken << " pathways.\n";
  // getPathway returns null at the end of the input as well as on an error, so _failed has to tell
  // the two apart.
  if (_failed && first) return false;
  // The write comes before the test of _failed: pathways read before the damage still go out, yet
  // the run reports failure. With first still true, this write also creates the file for an empty
  // selection.
  return writeOutputDB(out.get(), first) && !_failed;
}
