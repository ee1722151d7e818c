/*
 * Passes the scorer's loading, reading and writing on to the later readers and writers, and turns
 * their results into the counts and true-or-false answers that Score tests.
 */
#include "ScoreFileFormatLater.h"

#include <iostream>

#include "DTIPathwayIOLater.h"
#include "DTITrackingDataLater.h"

bool ScoreFileFormatLater::loadTrackingData(DTITrackingData& data, const char* paramsFile, bool verbose,
                                            std::string& error) {
  // The fixed false turns voxel mode off; the generator's counterpart passes its own flag there.
  return DTITrackingDataLater::load(data, paramsFile, false, verbose, error);
}

int ScoreFileFormatLater::readStreamRecords(DTIPathwayDatabase* db, std::istream& is, int count, bool compressed,
                                            bool bfloatNoStats) {
  return DTIPathwayIOLater::loadAndAppendDatabaseBFLOAT(db, is, count, compressed, bfloatNoStats);
}

bool ScoreFileFormatLater::readPdb(std::istream& is, std::unique_ptr<DTIPathwayDatabase>& db, double* acpc,
                                   double* voxel) {
  using Result = DTIPathwayIOLater::LoadResult;
  // Starting from Corrupt makes a load that reports nothing count as a failure.
  Result result = Result::Corrupt;
  DTIPathwayDatabase* got = DTIPathwayIOLater::loadAndAppendDatabasePDB(is, db.get(), false, acpc, voxel, &result);
  // A database given is returned, or null with it left as it was.
  if (!db) db.reset(got);
  // The caller sees only false and prints a general message, so this cause is named here first.
  if (result == Result::StatisticsDiffer)
    std::cerr << "The statistics of this input file differ from those of the files read before it.\n";
  return result == Result::Loaded;
}

bool ScoreFileFormatLater::saveAny(DTIPathwayDatabase* db, bool first, const std::string& path, double* acpc) {
  return DTIPathwayIOLater::saveDatabaseAny(db, first, path, acpc, nullptr, false);
}
