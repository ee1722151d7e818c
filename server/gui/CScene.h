// The picture of one 3D view: the camera, the 3-D cursor, the origin arrows,
// the actors added by the client, and the render buffer that draws the meshes
// depth-sorted while transparency is on.
#pragma once

#include "CCommandHandler.h"

class C3DView;
class CParametersMap;

class CScene : public CCommandHandler {
 public:
  // The view makes its GL context current before building the scene.
  explicit CScene(C3DView* view);
  ~CScene() override;
  CScene(const CScene&) = delete;
  CScene& operator=(const CScene&) = delete;

  bool ProcessCommand(const char* name, bool* handled, CParametersMap& in, CParametersMap& out) override;
  const CommandHandlerEntry* GetHandlersTable() const override;

  // Draws one frame; the caller has made the view's GL context current.
  void Render();

 private:
  C3DView* m_pView;
};
