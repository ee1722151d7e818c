// How a view's region of interest reaches its mesh in the view's scene: the
// actor with the region's id, looked up afresh each time, when it is still a
// mesh. A removed actor is simply not found.
#pragma once

#include "ROI.h"

class CScene;

namespace kelvane {

// The scene must outlive the lookup (the view deletes its region before its
// scene).
ROI::MeshLookup SceneMeshLookup(const CScene* scene);

}  // namespace kelvane
