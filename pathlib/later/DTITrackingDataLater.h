// Tracking data as the later revision loads it: the same steps, results and
// failures as DTITrackingData::load, with the region volume called "ROI" in
// its messages ("Fetching ROI mask volume from disk...(file: ",
// "Error reading ROI volume, continuing without.").
#pragma once

#include <string>

#include "DTITrackingData.h"

class DTITrackingDataLater {
 public:
  // Loads data as DTITrackingData::load does; false with the reason in error.
  static bool load(DTITrackingData& data, const char* filename, bool voxelMode, bool verbose, std::string& error);
};
