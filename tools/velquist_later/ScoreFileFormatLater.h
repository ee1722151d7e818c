// The scorer's file operations in the later revision: .pdb inputs of
// versions 2 and 3 are read through one reader, every file with its own
// transform plus the offset, and an input whose statistics differ from those
// read before it is an error; --bfloat_no_stats reads the Camino layout of
// both float-stream kinds (the later generator writes compressed Camino
// records too); the output is written as version 3 or Camino-layout records;
// the tracking data speaks of the "ROI".
#pragma once

#include "ScoreFileFormat.h"

class ScoreFileFormatLater : public ScoreFileFormat {
 public:
  bool loadTrackingData(DTITrackingData& data, const char* paramsFile, bool verbose, std::string& error) override;
  int readStreamRecords(DTIPathwayDatabase* db, std::istream& is, int count, bool compressed,
                        bool bfloatNoStats) override;
  bool readPdb(std::istream& is, std::unique_ptr<DTIPathwayDatabase>& db, double* acpc, double* voxel) override;
  bool saveAny(DTIPathwayDatabase* db, bool first, const std::string& path, double* acpc) override;
};
