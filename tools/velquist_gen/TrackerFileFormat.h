// The file operations of the tracker that differ between revisions of the
// generator: loading the tracking data, writing and appending .pdb outputs,
// and writing and reading float-stream records. This revision's are the
// defaults; a later revision of the program installs its own
// (Tracker::setFileFormat).
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

class DTIPathway;
class DTIPathwayDatabase;
class DTITrackingData;

class TrackerFileFormat {
 public:
  virtual ~TrackerFileFormat() = default;

  virtual bool loadTrackingData(DTITrackingData& data, const std::string& paramsFile, bool voxelMode, bool verbose,
                                std::string& error);
  // Whether an existing .pdb output of this version can be appended to;
  // otherwise false with the reason.
  virtual bool canAppendToPdb(int version, std::string& why) const;
  // Whether an existing .pdb output reads whole, every pathway checked as
  // the readers of this revision check it; otherwise false with the reason.
  virtual bool readsWholePdb(const std::string& path, std::string& why);
  // Writes a whole .pdb database (the first save of a run).
  virtual bool writePdb(DTIPathwayDatabase* db, std::ostream& os, double* acpc);
  // Appends to the .pdb output (every later save).
  virtual bool appendPdb(DTIPathwayDatabase* db, const std::string& path);
  // Writes every pathway as a float-stream record.
  virtual bool writeStream(DTIPathwayDatabase* db, std::ostream& os, bool compressed);
  // Reads the next float-stream record of an output this format wrote.
  virtual int readStreamRecord(DTIPathway* p, std::istream& is, bool compressed);

 protected:
  // Whether load reads the file at path whole; otherwise false with the
  // reasons the reader gave (its other lines are not shown).
  static bool readsWhole(const std::string& path, std::string& why,
                         const std::function<std::unique_ptr<DTIPathwayDatabase>(std::istream&)>& load);
};
