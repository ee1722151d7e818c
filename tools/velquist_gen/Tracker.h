// One sampling job of the generator: loads the tracking data a parameters
// file names, builds the output database and the grower, collects the desired
// number of accepted pathways with their two statistics ("Time" and "Num.
// paths to first accepted") and writes them every "Save Out Spacing" samples
// (a .pdb file is created by the first write and appended to afterwards; a
// float stream is always appended to), emptying the database after each
// write so that memory does not grow with the number of samples.
//
// In voxel mode the job runs once per labelled voxel, with that voxel alone
// as the start region; an interrupted voxel-mode run into a float stream can
// be resumed from the output file.
//
// Failures are reported to the caller: the operations that can fail return
// false (or -1) and leave the reason in error(); progress and warnings go to
// the log stream.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "DTIPathwayDatabase.h"
#include "DTIPathwayFactory.h"
#include "DTITrackingData.h"
#include "SequentialTrackGenerator.h"
#include "TrackerFileFormat.h"

class Tracker {
 public:
  // Consecutive candidates (one seed each) without an accepted pathway after
  // which a job gives up, unless set otherwise; far beyond what a hard but
  // possible sample of the tests needs.
  static constexpr unsigned long long kDefaultMaxFailedSeeds = 1000000;
  // Consecutive failed candidates between two progress lines of a sample
  // that is slow to be accepted.
  static constexpr unsigned long long kFailedSeedsProgressStep = 100000;

  explicit Tracker(std::ostream& log);
  ~Tracker();
  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  // Stores the flags and the output name, loads the tracking data and builds
  // the grower. Refuses (false) what could never accept a pathway.
  bool setupFromOptionsFile(const std::string& paramsFile, const std::string& outFile, bool voxelMode,
                            bool isPdb, bool verbose, bool axial, bool appendToFile);
  // Builds factory, database and grower from the loaded tracking data.
  bool setupGenerator();
  // One sampling job: voxelIndex -1 for the regions of the parameters file,
  // else the voxel with that index in the first region's voxel list.
  bool generatePathways(float timeLimit, int voxelIndex);
  // The sampling loop of one job. When setMaxFailedSeeds() candidates in a
  // row are rejected it gives up: the pathways accepted so far are written,
  // and it fails with a message naming the likely causes.
  bool innerGenerateLoop(float timeLimit);
  // At least 1.
  void setMaxFailedSeeds(unsigned long long n) { _maxFailedSeeds = n < 1 ? 1 : n; }
  unsigned long long maxFailedSeeds() const { return _maxFailedSeeds; }
  // Writes the pathways held to the output and empties the database.
  bool savePathways();
  // Voxel index to resume a voxel-mode run from; -1 on failure.
  int getLastSavedID();
  int getNumDesiredPaths() const;
  void setNumDesiredPaths(int n);
  int getNumStartLocs() const;
  void cleanupGenerator();

  // The file operations to use (this revision's unless another is installed).
  void setFileFormat(std::unique_ptr<TrackerFileFormat> format) { _format = std::move(format); }

  const std::string& error() const { return _error; }
  // The last job ended on its time limit before its first pathway was accepted.
  bool timedOut() const { return _timedOut; }
  // Number of writes to the output so far.
  int numSaves() const { return _numSaves; }
  SequentialTrackGenerator* generator() { return _generator.get(); }
  DTIPathwayDatabase* database() { return _database.get(); }
  DTITrackingData* trackingData() { return _tData.get(); }

  // Output kinds by name: a .pdb database when the name ends in ".pdb", else
  // a float stream, compressed when the name contains ".SBfloat".
  static bool isPdbName(const std::string& name);
  static bool isCompressedName(const std::string& name);

 private:
  bool fail(const std::string& message);
  bool checkVolumes();
  bool checkParameters();
  bool checkRegions();
  bool checkWhiteMatter();
  bool oneStepJoinsTheRegions() const;
  bool checkExistingPdb();
  bool checkOutputIsNotAnInput();
  bool savePdb();
  bool saveStream();
  void pdfTranslation(double out[3]) const;
  bool giveUp(long long sample, long long desired);

  std::ostream& _log;
  std::unique_ptr<TrackerFileFormat> _format = std::make_unique<TrackerFileFormat>();
  std::unique_ptr<DTITrackingData> _tData;
  DTITractParamsFile* _tParams = nullptr;  // owned by _tData
  std::string _outFile;
  std::string _paramsFile;
  bool _appendToFile = false;
  bool _voxelMode = false;
  bool _isPdb = false;
  bool _axial = false;
  std::unique_ptr<SequentialTrackGenerator> _generator;
  std::unique_ptr<DTIPathwayDatabase> _database;
  std::unique_ptr<DTIPathwayFactory> _factory;
  bool _verbose = false;

  std::string _error;
  unsigned long long _maxFailedSeeds = kDefaultMaxFailedSeeds;
  bool _timedOut = false;
  int _numSaves = 0;
};
