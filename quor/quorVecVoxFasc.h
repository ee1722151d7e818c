// The fascicles of a model, or of one list of a change set: shared ids and
// shared voxelised fascicles, entry r of one belonging to entry r of the other.
#pragma once

#include <vector>

#include "quorPID.h"
#include "quorVoxFasc.h"

class quorVecVoxFasc {
 public:
  std::vector<spPID> vPID;
  std::vector<spVFasc> vF;

  void clear() {
    vPID.clear();
    vF.clear();
  }
};
