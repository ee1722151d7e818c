/*
 * Carries out the scorer's file operations with this revision's own readers and writers, behind
 * methods that a later revision overrides.
 */
#include "ScoreFileFormat.h"

#include "DTIPathwayIO.h"
#include "DTITrackingData.h"

bool ScoreFileFormat::loadTrackingData(DTITrackingData& data, const char* paramsFile, bool verbose,
                                       std::string& error) {
  return data.load(paramsFile, false, verbose, error);
}

int ScoreFileFormat::readStreamRecords(DTIPathwayDatabase* db, std::istream& is, int count, bool compressed,
                                       bool bfloatNoStats) {
  // Compressed records have no Camino layout in this revision.
  return DTIPathwayIO::loadAndAppendDatabaseBFLOAT(db, is, count, compressed, compressed ? false : bfloatNoStats);
}

bool ScoreFileFormat::readPdb(std::istream& is, std::unique_ptr<DTIPathwayDatabase>& db, double* acpc,
                              double* voxel) {
  // The first .pdb creates the database and takes the caller's voxel size.
  if (!db) {
    db.reset(DTIPathwayIO::loadDatabasePDB(is, false, acpc, voxel));
    return db != nullptr;
  }
  // No voxel size is passed here: the database already has one, from the .pdb that created it or
  // from setVoxelSize when a float stream came first.
  return DTIPathwayIO::loadAndAppendDatabasePDB(db.get(), is, false, acpc);
}

bool ScoreFileFormat::saveAny(DTIPathwayDatabase* db, bool first, const std::string& path, double* acpc) {
  return DTIPathwayIO::saveDatabaseAny(db, first, path, acpc, nullptr, false);
}
