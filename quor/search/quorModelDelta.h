// The change set of one voxel iteration of the search: the new
// sub-fascicles added and still in the model (vAdd), the model's fascicles
// removed and still out of it (vRem), and the model's fascicles that lie on
// one of the group's candidate pathways and are still in it (vIn).
#pragma once

#include "quorVecVoxFasc.h"

// What one step did (or tried to do) with its fascicle.
enum EvolveType {
  RemIn = 0,   // took a fascicle of vIn out of the model
  AddRem = 1,  // put a fascicle of vRem back into the model
  RemAdd = 2,  // took a fascicle of vAdd out of the model
  AddNew = 3,  // added (or proposed) a new sub-fascicle of a candidate
};

class quorModelDelta {
 public:
  quorModelDelta() {
    for (quorVecVoxFasc* list : {&vAdd, &vRem, &vIn}) {
      list->vPID.reserve(100);
      list->vF.reserve(100);
    }
  }

  quorVecVoxFasc vAdd;
  quorVecVoxFasc vRem;
  quorVecVoxFasc vIn;
};
