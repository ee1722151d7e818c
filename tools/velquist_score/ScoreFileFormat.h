// The file operations of the scorer that differ between revisions of the
// program: loading the tracking data, reading float-stream records and .pdb
// files, and writing the output. This revision's are the defaults; a later
// revision of the program installs its own (Score::setFileFormat).
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

class DTIPathwayDatabase;
class DTITrackingData;

class ScoreFileFormat {
 public:
  virtual ~ScoreFileFormat() = default;

  virtual bool loadTrackingData(DTITrackingData& data, const char* paramsFile, bool verbose, std::string& error);
  // Reads up to count records (count < 0: all) of a float stream into db:
  // the number added, or -1 when a corrupt record stopped the reading.
  // bfloatNoStats: the stream is in the Camino layout.
  virtual int readStreamRecords(DTIPathwayDatabase* db, std::istream& is, int count, bool compressed,
                                bool bfloatNoStats);
  // Reads a .pdb file into db, or into a new database when db is null (acpc
  // and voxel as the readers take them). False when nothing could be added.
  virtual bool readPdb(std::istream& is, std::unique_ptr<DTIPathwayDatabase>& db, double* acpc, double* voxel);
  // Writes db to path in the format its name chooses; first truncates.
  virtual bool saveAny(DTIPathwayDatabase* db, bool first, const std::string& path, double* acpc);
};
