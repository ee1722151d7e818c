/*
 * Runs the load with std::cerr rewritten by the trackingMessages table, then puts the same name
 * into the returned reason.
 */
#include "DTITrackingDataLater.h"

#include <iostream>

#include "DTILaterTexts.h"
#include "DTIScopedLineRewrite.h"

bool DTITrackingDataLater::load(DTITrackingData& data, const char* filename, bool voxelMode, bool verbose,
                                std::string& error) {
  bool ok;
  {
    // Lives only in this block, so std::cerr has its own buffer back before error is edited.
    DTIScopedLineRewrite later(std::cerr, DTILaterTexts::trackingMessages());
    ok = data.load(filename, voxelMode, verbose, error);
  }
  // The region volume has its later name in the reasons too.
  for (std::size_t at = error.find("VOI"); at != std::string::npos; at = error.find("VOI", at + 3))
    error.replace(at, 3, "ROI");
  return ok;
}
