// The state of one run of the pathway scorer: the tracking data (parameters
// and volumes), the input database (read whole, or one portion at a time),
// the scored samples, and the selection modes that write the output database.
//
// Failures are reported to the caller: operations return false (or a null
// pathway) after a one-line message on the error stream, and failed() stays
// set; the program turns that into exit status 1.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DTIPathway.h"
#include "DTIPathwayDatabase.h"
#include "DTIVolume.h"
#include "ScoreFileFormat.h"

class DTITrackingData;
class DTITractParamsFile;

// One scored pathway: its sample score and its position in the input database.
struct PathSample {
  float score;
  std::int32_t index;
};

// One scored pathway of the all-pairs mode, with the ids of its two end voxels
// (the smaller one first). Ids are 64-bit so that large grids cannot alias.
struct AllPairsSample {
  std::uint64_t lowId;
  std::uint64_t highId;
  float score;
  std::int32_t index;
};

class Score {
 public:
  // How a file name is read.
  enum class InputKind { Bfloat, SBfloat, Pdb, Skipped };
  // Kind told by the name: ".Bfloat" anywhere, else ".SBfloat", else ".pdb"
  // (incremental reading takes every other name as .pdb as well).
  static InputKind inputKind(const std::string& name, bool incremental);

  Score();
  ~Score();
  Score(const Score&) = delete;
  Score& operator=(const Score&) = delete;

  // ---- set-up ---------------------------------------------------------
  // Loads the tracking parameters and the volumes they name; false when they
  // cannot be used for scoring (the reason is printed).
  bool setupFromOptionsFile(const char* paramsFile, const char* outputFile, const char* inputFile,
                            bool verbose);
  // The file operations to use (this revision's unless another is installed).
  void setFileFormat(std::unique_ptr<ScoreFileFormat> format) { _format = std::move(format); }
  // Installs tracking data built elsewhere (tests, tools that load it themselves).
  void setTrackingData(std::unique_ptr<DTITrackingData> data);
  DTITrackingData* trackingData() const { return _trackingData.get(); }

  void setOutputFile(const std::string& name) { _outputFile = name; }
  void setInputFile(const std::string& name) { _inputFile = name; }
  const std::string& outputFile() const { return _outputFile; }
  const std::string& inputFile() const { return _inputFile; }
  void setVerbose(bool on) { _verbose = on; }
  void setFreeEnds(bool on) { _freeEnds = on; }
  void setAggScore(bool on) { _aggScore = on; }
  void setBfloatNoStats(bool on) { _bfloatNoStats = on; }
  // Pathways per portion in the incremental modes; below 1 reads whole files.
  void setIncrement(int n) { _inInc = n; }
  int increment() const { return _inInc; }

  // ---- reading ----------------------------------------------------------
  // Opens file and reads its first portion (a .pdb file is read whole).
  bool initInputDB(const char* file);
  // The next pathway of the incremental input, owned by the caller; null at
  // the end of the input or on a failure (see failed()).
  std::unique_ptr<DTIPathway> getPathway();
  // True when the pathway handed out last was the last of the portion held.
  bool portionUsedUp() const;
  // Reads every file into one database; pathway indices run through the files
  // in the order given. False when a file cannot be opened or read.
  bool loadAllPathways(std::vector<std::string> files);
  DTIPathwayDatabase* inputDB() const { return _inputDB.get(); }

  // ---- scoring ----------------------------------------------------------
  // Scores every pathway of the input database into pathSamples() (or
  // pairSamples() with allPairs, where every pathway is scored with free ends).
  bool scoreAllPathways(float lengthParam, float smoothParam, float shapeParam, bool allPairs);
  // The three model values the selection modes score with.
  float lengthParam() const;
  float smoothParam() const;
  float shapeParam() const;
  const std::vector<PathSample>& pathSamples() const { return _pathSamples; }
  const std::vector<AllPairsSample>& pairSamples() const { return _auxPairSamples; }
  // Id of the PDF voxel holding point p.
  std::uint64_t endVoxelId(const Vector3<float>& p) const;

  // ---- selection and output --------------------------------------------
  // A new, empty output database with the four statistics every kept
  // pathway receives.
  std::unique_ptr<DTIPathwayDatabase> getOutputDB() const;
  // Sets p's four statistics from its sample score and adds p to out.
  void addPathwayToOutDB(DTIPathway* p, DTIPathwayDatabase* out, float score);
  // Writes out to the output file (first truncates; later writes append to a
  // float stream).
  bool writeOutputDB(DTIPathwayDatabase* out, bool first);

  bool saveThresholdScorePathways(float thresh, bool useMax, float maxScore);
  bool saveTopScoringPathways(int K);
  bool saveAllPairsTopScoringPathways(int K);
  bool saveConsecutivePathways(int K);

  // Descending score; equal scores keep their input order.
  static void sortDescending(std::vector<PathSample>& samples);
  // Ascending (low id, high id); equal pairs keep their input order.
  static void sortByPair(std::vector<AllPairsSample>& samples);

  // ---- sub-pathways between regions ----------------------------------------
  bool saveAllSubPathways();
  // Adds the sub-pathways of p that run between region points to out.
  bool findAndAddAllNonOutSubPathwaysToOutDB(DTIPathway* p, int index, DTIPathwayDatabase* out);
  // 0: neither white matter nor region; 1: one of them; 2: both.
  int pointClass(const Vector3<float>& p) const;
  // [first, last] point index pairs of the stretches between class-2 points
  // that no class-0 point cuts (each with at least two class-2 points).
  static std::vector<std::pair<int, int>> findSegments(const std::vector<int>& classes);

  // Set once any operation has failed.
  bool failed() const { return _failed; }

 private:
  bool fail(const std::string& message);
  bool needTrackingData();
  bool readNextPortion();
  static std::unique_ptr<std::istream> openPdbInput(const std::string& name);
  void computeAcpc(double* acpc) const;
  DTIVolume<float>* pdfVolume() const;
  DTIVolume<float>* wmVolume() const;
  DTIVolume<float>* roiVolume() const;
  const DTITractParamsFile* params() const;
  void endInput();

  std::unique_ptr<ScoreFileFormat> _format = std::make_unique<ScoreFileFormat>();
  std::string _outputFile;
  std::unique_ptr<DTIPathwayDatabase> _inputDB;
  std::unique_ptr<DTITrackingData> _trackingData;
  bool _verbose = false;
  bool _freeEnds = false;
  bool _aggScore = false;
  int _inInc = 1000;
  // Byte positions in the input file: 64-bit, so inputs of 2 GiB and more work.
  std::int64_t _readPos = 0;
  std::int64_t _fileEnd = 0;
  int _nextIndex = 0;
  std::string _inputFile;
  bool _bfloatNoStats = false;
  bool _seqMode = false;
  bool _inputDone = false;   // the incremental input has been read to its end
  bool _failed = false;
  std::vector<PathSample> _pathSamples;
  std::vector<AllPairsSample> _auxPairSamples;
};
