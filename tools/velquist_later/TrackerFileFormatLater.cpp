/*
 * Connects the generator to the later readers and writers: an existing .pdb can be checked by
 * version and by a full read, and saves and record reads go on with fixed layout options.
 */
#include "TrackerFileFormatLater.h"

#include "DTIPathwayDatabase.h"
#include "DTIPathwayIOLater.h"
#include "DTITrackingDataLater.h"

bool TrackerFileFormatLater::loadTrackingData(DTITrackingData& data, const std::string& paramsFile, bool voxelMode,
                                              bool verbose, std::string& error) {
  return DTITrackingDataLater::load(data, paramsFile.c_str(), voxelMode, verbose, error);
}

bool TrackerFileFormatLater::canAppendToPdb(int version, std::string& why) const {
  if (version == DTIPathwayIO::pdbVersion || version == DTIPathwayIOLater::pdbVersion3) return true;
  // The reason is written only on refusal; otherwise the caller's string is left untouched.
  why = "it is neither a version-2 nor a version-3 pathway database.";
  return false;
}

bool TrackerFileFormatLater::readsWholePdb(const std::string& path, std::string& why) {
  // The lambda starts from no database, so the file is parsed on its own, and the unique_ptr owns
  // what comes back.
  return readsWhole(path, why, [](std::istream& is) {
    return std::unique_ptr<DTIPathwayDatabase>(
        DTIPathwayIOLater::loadAndAppendDatabasePDB(is, nullptr, false, nullptr, nullptr));
  });
}

bool TrackerFileFormatLater::writePdb(DTIPathwayDatabase* db, std::ostream& os, double* acpc) {
  return DTIPathwayIOLater::saveDatabasePDB(db, os, acpc, nullptr);
}

bool TrackerFileFormatLater::appendPdb(DTIPathwayDatabase* db, const std::string& path) {
  return DTIPathwayIOLater::appendDatabaseFile(db, path.c_str(), nullptr);
}

bool TrackerFileFormatLater::writeStream(DTIPathwayDatabase* db, std::ostream& os, bool compressed) {
  return DTIPathwayIOLater::saveDatabaseBFLOAT(db, os, nullptr, compressed, false);
}

int TrackerFileFormatLater::readStreamRecord(DTIPathway* p, std::istream& is, bool compressed) {
  // The fixed true selects the layout without statistics for plain and compressed records alike.
  return DTIPathwayIOLater::loadPathwayBFLOAT(p, is, compressed, true);
}
