/*
 * Reads pathways and scores them against a parameters file and the volumes it names. Tracking data
 * must be installed before .pdb input can be placed or anything scored, since the PDF volume
 * supplies the grid, voxel size and offset. Input then takes one of two routes into the same
 * database: loadAllPathways keeps every file for scoreAllPathways, which fills one of two sample
 * lists, while getPathway hands pathways out one by one and refills the database portion by
 * portion. A failure prints its message and leaves _failed set, which also stops further portions
 * from being read.
 */
#include "Score.h"

#include <cfloat>
#include <cmath>
#include <fstream>
#include <iostream>

#include "DTIMath.h"
#include "DTIPathwayIO.h"
#include "DTIPdbAppendJournal.h"
#include "DTIStats.h"
#include "DTITrackingData.h"
#include "DTITractParamsFile.h"

namespace {

const char* const kNoTrackingData = "Unable to load pathways before tractography data.";

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// A database as the float-stream reader makes it: the three default
// algorithm headers and no statistics.
std::unique_ptr<DTIPathwayDatabase> newStreamDatabase() {
  auto db = std::make_unique<DTIPathwayDatabase>();
  for (const char* name : {"STT", "TEND", "STAT"}) db->addAlgorithmHeader(new DTIPathwayAlgorithmHeader(name));
  return db;
}

}  // namespace

// The leading dot keeps the first two tests apart: paths.SBfloat does not contain .Bfloat. Since
// the match may be anywhere in the name, a.Bfloat.pdb is read as a float stream.
Score::InputKind Score::inputKind(const std::string& name, bool incremental) {
  if (contains(name, ".Bfloat")) return InputKind::Bfloat;
  if (contains(name, ".SBfloat")) return InputKind::SBfloat;
  if (incremental || contains(name, ".pdb")) return InputKind::Pdb;
  return InputKind::Skipped;
}

// Both are defined here, where DTITrackingData is a complete type, because the header only
// declares it and the unique_ptr member needs the full type to delete it.
Score::Score() = default;
Score::~Score() = default;

bool Score::fail(const std::string& message) {
  std::cerr << message << "\n";
  _failed = true;
  return false;
}

// ---------------------------------------------------------------- set-up

bool Score::setupFromOptionsFile(const char* paramsFile, const char* outputFile, const char* inputFile,
                                 bool verbose) {
  _outputFile = outputFile ? outputFile : "";
  _verbose = verbose;
  // Setup clears the aggregate setting, so setAggScore has to come after it; free ends, the
  // increment and the statistics option are kept.
  _aggScore = false;
  _seqMode = false;
  if (verbose) std::cerr << "Fetching parameters from disk ... (file: " << paramsFile << ")\n";
  auto data = std::make_unique<DTITrackingData>();
  std::string error;
  if (!_format->loadTrackingData(*data, paramsFile, verbose, error)) return fail(error);
  // The new data is installed only once it has loaded, so a failed load leaves the earlier
  // tracking data in place.
  setTrackingData(std::move(data));
  _inputDB.reset();
  _inputFile = inputFile ? inputFile : "";
  DTIMath::initRNG(0);
  return needTrackingData();
}

void Score::setTrackingData(std::unique_ptr<DTITrackingData> data) { _trackingData = std::move(data); }

DTIVolume<float>* Score::pdfVolume() const { return _trackingData ? _trackingData->_pdfVol : nullptr; }
DTIVolume<float>* Score::wmVolume() const { return _trackingData ? _trackingData->_wmVol : nullptr; }
DTIVolume<float>* Score::roiVolume() const { return _trackingData ? _trackingData->_voiMaskVol : nullptr; }
const DTITractParamsFile* Score::params() const { return _trackingData ? _trackingData->_params : nullptr; }

// Reading and scoring need the parameters, the PDF volume (its grid, voxel
// size and transform place the pathways) and the white-matter volume.
bool Score::needTrackingData() {
  if (!_trackingData || !params()) return fail(kNoTrackingData);
  if (!pdfVolume()) return fail("Cannot score pathways without the PDF volume.");
  if (pdfVolume()->lDim != 13 && pdfVolume()->lDim != 14)
    return fail("FATAL: PDF parameters image does not have the right dimensions.");
  if (!wmVolume()) return fail("Cannot score pathways without the white matter volume.");
  return true;
}

float Score::lengthParam() const { return static_cast<float>(params()->_absorption_rate_wm); }
float Score::smoothParam() const { return static_cast<float>(params()->_smoothness_kappa); }
float Score::shapeParam() const { return static_cast<float>(params()->_lin_mid_cl); }

// The acpc offset of the readers and writers: minus the translation of the
// PDF volume's voxel-to-world matrix (the standard form when it is set).
void Score::computeAcpc(double* acpc) const {
  const DTIVolume<float>* pdf = pdfVolume();
  const auto& m = pdf->sform_code > 0 ? pdf->sto_xyz : pdf->qto_xyz;
  // Column 3 holds the translation: one of (-80, -120, -60) gives an offset of (80, 120, 60).
  for (int a = 0; a < 3; ++a) acpc[a] = -m[a][3];
}

// ---------------------------------------------------------------- incremental input

// A .pdb input as its last complete save left it: the scorer never writes
// its inputs, so an append in progress (or one a crash stopped) is read
// around, not settled.
std::unique_ptr<std::istream> Score::openPdbInput(const std::string& name) {
  std::string note;
  std::unique_ptr<std::istream> in = DTIPdbAppendJournal::openLastCompleteSave(name, &note);
  if (!note.empty()) std::cerr << "Note: " << note << "\n";
  return in;
}

bool Score::initInputDB(const char* file) {
  _inputDB.reset();
  _inputDone = false;
  _inputFile = file ? file : "";
  std::ifstream is(_inputFile, std::ios::binary);
  if (!is) return fail("Cannot open input file " + _inputFile);
  is.seekg(0, std::ios::end);
  _fileEnd = static_cast<std::int64_t>(is.tellg());
  is.seekg(0, std::ios::beg);
  if (_fileEnd < 0 || !is) return fail("Cannot read input file " + _inputFile);

  const InputKind kind = inputKind(_inputFile, true);
  bool corrupt = false;
  if (kind == InputKind::Bfloat || kind == InputKind::SBfloat) {
    auto db = newStreamDatabase();
    // A count of -1 asks for all records, which is how an increment below 1 reads the whole file
    // in one portion.
    const int count = _inInc > 0 ? _inInc : -1;
    const bool compressed = kind == InputKind::SBfloat;
    corrupt = _format->readStreamRecords(db.get(), is, count, compressed, _bfloatNoStats) < 0;
    // The database is kept even after a corrupt record, so getPathway can still hand out the whole
    // records before it.
    _inputDB = std::move(db);
  } else {
    if (!needTrackingData()) return false;
    std::cerr << "Warning: Can only load database incrementally for .Bfloat format.\n";
    double acpc[3];
    double voxel[3];
    computeAcpc(acpc);
    for (int a = 0; a < 3; ++a) voxel[a] = pdfVolume()->voxSize[a];
    const std::unique_ptr<std::istream> saved = openPdbInput(_inputFile);
    if (!saved || !_format->readPdb(*saved, _inputDB, acpc, voxel))
      return fail("Cannot read input file " + _inputFile);
  }
  // tellg gives no usable position on a failed stream, so the position is set to the end and no
  // further portion is tried.
  if (corrupt || is.eof() || is.fail()) {
    _readPos = _fileEnd;
  } else {
    // For a .pdb this is still the start of the file, as the data came through another stream;
    // getPathway therefore ends such input by its kind, not by position.
    _readPos = static_cast<std::int64_t>(is.tellg());
  }
  _nextIndex = 0;
  if (corrupt) return fail("Cannot read input file " + _inputFile + " past its last whole pathway.");
  return true;
}

void Score::endInput() {
  _inputDB.reset();
  _inputDone = true;
}

bool Score::readNextPortion() {
  std::ifstream is(_inputFile, std::ios::binary);
  if (!is) return fail("Cannot open input file " + _inputFile);
  // The stream is opened anew for each portion, so _readPos is the only link to where the last one
  // stopped.
  is.seekg(static_cast<std::streamoff>(_readPos), std::ios::beg);
  if (!is) return fail("Cannot read input file " + _inputFile);
  const bool compressed = inputKind(_inputFile, true) == InputKind::SBfloat;
  const int count = _inInc > 0 ? _inInc : -1;
  const bool corrupt = _format->readStreamRecords(_inputDB.get(), is, count, compressed, _bfloatNoStats) < 0;
  if (corrupt || is.eof() || is.fail()) {
    _readPos = _fileEnd;
  } else {
    _readPos = static_cast<std::int64_t>(is.tellg());
  }
  if (corrupt) return fail("Cannot read input file " + _inputFile + " past its last whole pathway.");
  return true;
}

std::unique_ptr<DTIPathway> Score::getPathway() {
  if (!_inputDB) {
    // endInput also drops the database, so _inputDone is what keeps a finished input from being
    // opened again from the start.
    if (_inputDone || _failed) return nullptr;
    if (!initInputDB(_inputFile.c_str())) {
      // The records read before a corrupt one are still handed out.
      if (!_inputDB) return nullptr;
    }
  }
  if (_nextIndex >= _inputDB->getNumFibers()) {
    // The portion is used up.
    _inputDB->removeAllPathways();
    _nextIndex = 0;
    const InputKind kind = inputKind(_inputFile, true);
    // With 2500 pathways and an increment of 1000, the portions hold 1000, 1000 and 500; the third
    // read meets the end of the file and sets _readPos to _fileEnd, so the next refill stops here.
    if (kind == InputKind::Pdb || _readPos >= _fileEnd || _failed) {
      endInput();
      return nullptr;
    }
    // The result can be ignored: a failure is kept in _failed, and records read before it are
    // still handed out below.
    readNextPortion();
    // A portion that yields no pathway (a file that ends inside a record)
    // ends the input as well.
    if (_inputDB->getNumFibers() == 0) {
      endInput();
      return nullptr;
    }
  }
  std::unique_ptr<DTIPathway> p(_inputDB->getPathway(_nextIndex));
  // The caller now owns the pathway, so its slot is emptied to keep the database from holding it
  // too.
  _inputDB->replacePathway(_nextIndex, nullptr);
  ++_nextIndex;
  return p;
}

bool Score::portionUsedUp() const { return !_inputDB || _nextIndex >= _inputDB->getNumFibers(); }

// ---------------------------------------------------------------- whole input

bool Score::loadAllPathways(std::vector<std::string> files) {
  if (!needTrackingData()) return false;
  double acpc[3];
  double voxel[3];
  computeAcpc(acpc);
  for (int a = 0; a < 3; ++a) voxel[a] = pdfVolume()->voxSize[a];
  _inputDB.reset();

  for (const std::string& name : files) {
    const InputKind kind = inputKind(name, false);
    if (_verbose) std::cerr << "Loading input file: " << name << "\n";
    if (kind == InputKind::Skipped) {
      std::cerr << "Warning: skipping input file " << name << " (not a .pdb, .Bfloat or .SBfloat name).\n";
      continue;
    }
    std::ifstream is(name, std::ios::binary);
    if (!is) return fail("Cannot open input file " + name);
    bool ok = true;
    if (kind == InputKind::Bfloat || kind == InputKind::SBfloat) {
      const bool compressed = kind == InputKind::SBfloat;
      // A .pdb read first creates the database itself, so this is needed only when a float stream
      // comes first.
      if (!_inputDB) {
        _inputDB = newStreamDatabase();
        // Later .pdb inputs are placed with the voxel size of the grid.
        _inputDB->setVoxelSize(voxel);
      }
      ok = _format->readStreamRecords(_inputDB.get(), is, -1, compressed, _bfloatNoStats) >= 0;
    } else {
      // The readers raise the offset they are given: each file gets a fresh copy.
      double fileAcpc[3] = {acpc[0], acpc[1], acpc[2]};
      const std::unique_ptr<std::istream> saved = openPdbInput(name);
      ok = saved && _format->readPdb(*saved, _inputDB, fileAcpc, voxel);
    }
    if (!ok) return fail("Cannot read input file " + name);
  }
  // Skipped names are not failures by themselves; this catches an empty list or one in which all
  // were skipped.
  if (!_inputDB) return fail("None of the input files is a pathway database.");
  return true;
}

// ---------------------------------------------------------------- scoring

std::uint64_t Score::endVoxelId(const Vector3<float>& p) const {
  const DTIVolume<float>* pdf = pdfVolume();
  std::uint64_t ijk[3];
  for (int a = 0; a < 3; ++a) {
    const float v = static_cast<float>(static_cast<double>(p[a]) / pdf->voxSize[a]);
    const double f = std::floor(v);
    // Pathways are tested against the grid before they get here.
    ijk[a] = f > 0 ? static_cast<std::uint64_t>(f) : 0;
  }
  // Widening before multiplying keeps large grids from overflowing int. With lDim 14 and iDim and
  // jDim 10, voxel (1, 2, 3) gives 14 * (1 + 10 * (2 + 10 * 3)) = 4494.
  return static_cast<std::uint64_t>(pdf->lDim) *
         (ijk[0] + static_cast<std::uint64_t>(pdf->iDim) * (ijk[1] + static_cast<std::uint64_t>(pdf->jDim) * ijk[2]));
}

bool Score::scoreAllPathways(float lengthParam, float smoothParam, float shapeParam, bool allPairs) {
  if (!needTrackingData()) return false;
  if (!_inputDB) return fail("No pathways were loaded for scoring.");
  const int N = _inputDB->getNumFibers();
  if (_verbose) {
    std::cerr << "Scoring database of " << N << " pathways...\n";
    std::cerr << "Length param: " << lengthParam << " Smooth param:  " << smoothParam
              << " Tensor Shape param:  " << shapeParam << "\n";
  }
  _auxPairSamples.clear();
  _pathSamples.clear();
  if (allPairs) {
    _auxPairSamples.reserve(N);
  } else {
    _pathSamples.reserve(N);
  }
  const DTIVolume<float>* pdf = pdfVolume();
  for (int j = 0; j < N; ++j) {
    // N above 99 keeps N / 10 from being zero; with 250 pathways a line appears every 25.
    if (_verbose && N > 99 && j % (N / 10) == 0) std::cerr << j * 100.0 / N << "% done\n";
    DTIPathway* p = _inputDB->getPathway(j);
    // Slots emptied by getPathway are null.
    if (!p) continue;
    if (!DTIStats::computeAllPathPointsInBounds(p, pdf)) {
      std::cerr << "Throwing out " << j << " pathway because it is outside image boundary.\n";
      continue;
    }
    const int n = p->getNumPoints();
    if (n < 2) {
      std::cerr << "Throwing out " << j << " pathway because it has fewer than two points.\n";
      continue;
    }
    float score = DTIStats::scorePathway(p, lengthParam, smoothParam, shapeParam, _trackingData.get(),
                                         allPairs || _freeEnds, true);
    // Below -FLT_MAX a float can only be negative infinity.
    if (score < -FLT_MAX || std::isnan(score)) {
      std::cerr << "Throwing out " << j << " pathway due to low score.\n";
      continue;
    }
    // Without the aggregate setting the sample score is the mean per point: -30 over 15 points
    // becomes -2.
    if (!_aggScore) score = score / static_cast<float>(n);
    if (allPairs) {
      std::uint64_t a = endVoxelId(p->getPointV(0));
      std::uint64_t b = endVoxelId(p->getPointV(n - 1));
      // Ordering the ids gives a pathway and its reverse the same pair: ends 4494 and 28 are
      // stored as 28, 4494.
      if (b < a) std::swap(a, b);
      _auxPairSamples.push_back({a, b, score, j});
    } else {
      _pathSamples.push_back({score, j});
    }
  }
  return true;
}
