/*
 * Forwards the tracker's file operations to the tracking data loader and DTIPathwayIO, adding
 * logic of its own only for checking an existing .pdb output. That check loads the entire database
 * just to see whether it succeeds, and turns what the reader prints on cerr into the reason handed
 * back.
 */
#include "TrackerFileFormat.h"

#include <fstream>
#include <iostream>
#include <sstream>

#include "DTIPathwayDatabase.h"
#include "DTIPathwayIO.h"
#include "DTITrackingData.h"

bool TrackerFileFormat::loadTrackingData(DTITrackingData& data, const std::string& paramsFile, bool voxelMode,
                                         bool verbose, std::string& error) {
  return data.load(paramsFile.c_str(), voxelMode, verbose, error);
}

bool TrackerFileFormat::canAppendToPdb(int version, std::string& why) const {
  // why is left untouched on success, so it means something only after false.
  if (version == DTIPathwayIO::pdbVersion) return true;
  why = "it is not a version-2 pathway database.";
  return false;
}

bool TrackerFileFormat::readsWholePdb(const std::string& path, std::string& why) {
  return readsWhole(path, why, [](std::istream& is) {
    return std::unique_ptr<DTIPathwayDatabase>(DTIPathwayIO::loadDatabasePDB(is, false, nullptr, nullptr));
  });
}

bool TrackerFileFormat::readsWhole(const std::string& path, std::string& why,
                                   const std::function<std::unique_ptr<DTIPathwayDatabase>(std::istream&)>& load) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "it cannot be opened for reading.";
    return false;
  }
  // The reader's progress lines are not the generator's; its reason is.
  std::ostringstream said;
  std::streambuf* const saved = std::cerr.rdbuf(said.rdbuf());
  // The loaded database is a temporary, freed at the end of this statement; only whether it was
  // non-null is kept.
  const bool whole = load(in) != nullptr;
  // Must precede the destruction of said, or cerr would keep pointing at a dead buffer.
  std::cerr.rdbuf(saved);
  if (whole) return true;
  const std::string text = said.str();
  const std::string mark = "Cannot read pathway database: ";
  std::string reasons;
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
    // Stepping past the mark keeps the next search from finding the same one again. Two marked
    // lines ending in "a" and "b" give "a; b", and the final period is added below.
    at += mark.size();
    const std::size_t end = text.find('\n', at);
    // A last line without a newline is taken to the end of the text.
    reasons += (reasons.empty() ? "" : "; ") + text.substr(at, end == std::string::npos ? end : end - at);
  }
  why = (reasons.empty() ? std::string("it cannot be read") : reasons) + ".";
  return false;
}

bool TrackerFileFormat::writePdb(DTIPathwayDatabase* db, std::ostream& os, double* acpc) {
  return DTIPathwayIO::saveDatabasePDB(db, os, acpc, nullptr);
}

bool TrackerFileFormat::appendPdb(DTIPathwayDatabase* db, const std::string& path) {
  return DTIPathwayIO::appendDatabaseFile(db, path.c_str(), nullptr);
}

bool TrackerFileFormat::writeStream(DTIPathwayDatabase* db, std::ostream& os, bool compressed) {
  return DTIPathwayIO::saveDatabaseBFLOAT(db, os, nullptr, compressed, false);
}

int TrackerFileFormat::readStreamRecord(DTIPathway* p, std::istream& is, bool compressed) {
  return DTIPathwayIO::loadPathwayBFLOAT(p, is, compressed, false);
}
