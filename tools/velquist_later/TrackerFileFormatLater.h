// The generator's file operations in the later revision: the first .pdb save
// writes version 3 and every later save extends that file (a version-3 file
// is merged and replaced whole, a version-2 output it is appending to grows
// in place); float streams are written in the Camino layout and read back in
// it when a voxel-mode run resumes; the tracking data speaks of the "ROI".
#pragma once

#include "TrackerFileFormat.h"

class TrackerFileFormatLater : public TrackerFileFormat {
 public:
  bool loadTrackingData(DTITrackingData& data, const std::string& paramsFile, bool voxelMode, bool verbose,
                        std::string& error) override;
  bool canAppendToPdb(int version, std::string& why) const override;
  bool readsWholePdb(const std::string& path, std::string& why) override;
  bool writePdb(DTIPathwayDatabase* db, std::ostream& os, double* acpc) override;
  bool appendPdb(DTIPathwayDatabase* db, const std::string& path) override;
  bool writeStream(DTIPathwayDatabase* db, std::ostream& os, bool compressed) override;
  int readStreamRecord(DTIPathway* p, std::istream& is, bool compressed) override;
};
