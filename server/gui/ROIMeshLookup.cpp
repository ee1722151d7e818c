/*
 * Builds a callable that resolves an actor id to its mesh data and vertices, empty when nothing
 * fits.
 */
#include "ROIMeshLookup.h"

#include "CMesh.h"
#include "CScene.h"

namespace kelvane {

ROI::MeshLookup SceneMeshLookup(const CScene* scene) {
  return [scene](int actorId) -> ROI::MeshAccess {
    CActor* actor = scene ? scene->GetActor(actorId) : nullptr;
    // The class check must precede the unchecked static_cast.
    if (!actor || !actor->IsClass(CMesh::pszClassName)) return {};
    auto* mesh = static_cast<CMesh*>(actor);
    return ROI::MeshAccess{&mesh->GetMeshData(), mesh->GetVertices()};
  };
}

}  // namespace kelvane
