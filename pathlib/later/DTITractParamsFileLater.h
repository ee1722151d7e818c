// The tracking-parameters writers of the later revision: the same lines in
// the same order as DTITractParamsFile::save1 and save0, with the region keys
// saying "ROI" ("ROI1 Starts Tracks: ", "Start ROI Pos (ijk): ", ...). The
// readers never compare key texts, so DTITractParamsFile::load1 and load0
// read the files of both revisions alike.
#pragma once

#include "DTITractParamsFile.h"

class DTITractParamsFileLater {
 public:
  // Write version 1 or version 0 with the later keys. An existing file is
  // replaced only when the whole new one was written; false, with the reason
  // on the error stream, on failure.
  static bool save1(const DTITractParamsFile& params, const char* filename);
  static bool save0(const DTITractParamsFile& params, const char* filename);
};
