#include "TrackerFileFormat.h"

#include "DTIPathwayIO.h"
#include "DTITrackingData.h"

bool TrackerFileFormat::loadTrackingData(DTITrackingData& data, const std::string& paramsFile, bool voxelMode,
                                         bool verbose, std::string& error) {
  return data.load(paramsFile.c_str(), voxelMode, verbose, error);
}

bool TrackerFileFormat::canAppendToPdb(int version, std::string& why) const {
  if (version == DTIPathwayIO::pdbVersion) return true;
  why = "it is not a version-2 pathway database.";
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
