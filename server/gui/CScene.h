// The picture of one 3D view: the camera, the 3-D cursor, the origin arrows,
// the actors added by the client, and the render buffer that draws the meshes
// depth-sorted while transparency is on.
//
// Fixed actors: 0 the camera, 1 the cursor, 2 to 4 the origin arrows along x,
// y and z; they live as long as the scene. Added actors get 32, 33, ... and an
// id is never given twice.
#pragma once

#include "CCommandHandler.h"
#include "SceneInfo.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class C3DView;
class CActor;
class CCamera;
class CCursor;
class CParametersMap;
class CPolyDataBuffer;
class CTransformArrow;

class CScene : public CCommandHandler {
 public:
  using HashMapActors = std::map<int, std::unique_ptr<CActor>>;

  static constexpr int nAuxActorsCount = 2;  // ids below this are never drawn while picking
  static constexpr int nFirstAddedActorID = 32;
  static constexpr int nMaxLights = 8;

  // The view makes its GL context current before building the scene. The
  // scene keeps the pointer only to hand it out (GetView); it may be null.
  explicit CScene(C3DView* view);
  // Makes no GL calls: the view's context need not be current then.
  ~CScene() override;
  CScene(const CScene&) = delete;
  CScene& operator=(const CScene&) = delete;

  // The scene's table, then the actor named by the int "actor".
  bool ProcessCommand(const char* name, bool* handled, CParametersMap& in, CParametersMap& out) override;
  const CommandHandlerEntry* GetHandlersTable() const override;

  // Draws one frame; the caller has made the view's GL context current, cleared
  // the buffers and left the model-view matrix as identity. While picking
  // (GL_SELECT) every drawn actor is named by its id.
  void Render();
  void Render(bool bPicking);

  // An actor of either table, or null.
  CActor* GetActor(int id) const;
  // A new actor of the named class (compared without regard to case) with this
  // id, or null; the ninth light of a scene is refused.
  std::unique_ptr<CActor> CreateActorInstance(const std::string& className, int id);

  C3DView* GetView() const { return m_pView; }
  CCamera* GetCamera() const { return m_pCamera; }
  CCursor* GetCursor() const { return m_pCursor; }
  // axis 0, 1, 2: the arrows along x, y, z.
  CTransformArrow* GetArrow(int axis) const;
  CPolyDataBuffer* GetBuffer() const { return m_pBuffer.get(); }
  const SceneInfo& GetSceneInfo() const { return m_SceneInfo; }
  bool IsTransparent() const { return m_SceneInfo.bTransparency; }
  bool AreOriginArrowsShown() const { return m_bShowOriginArrows; }
  bool Is3DCursorShown() const { return m_bShow3DCursor; }
  int GetNextActorID() const { return m_iNextActorID; }

  // Image actors sorted far to near: ascending camera-relative z, stable.
  static void SortImageQuads(std::vector<CActor*>& quads);

 private:
  bool CommandAddActor(CParametersMap& in, CParametersMap& out);
  bool CommandRemoveActor(CParametersMap& in, CParametersMap& out);
  bool CommandTransparency(CParametersMap& in, CParametersMap& out);
  bool CommandBackground(CParametersMap& in, CParametersMap& out);
  bool CommandEnableOriginArrows(CParametersMap& in, CParametersMap& out);
  bool CommandEnable3DCursor(CParametersMap& in, CParametersMap& out);
  bool CommandGetNumActors(CParametersMap& in, CParametersMap& out);

  void PlaceActor(const CActor& actor) const;

  C3DView* m_pView;
  SceneInfo m_SceneInfo;
  std::vector<CActor*> m_ImageQuads;  // image actors met while drawing one frame
  HashMapActors m_Actors;             // every actor except text actors
  HashMapActors m_OverlayActors;      // text actors
  int m_iNextActorID = nFirstAddedActorID;
  bool m_bShowOriginArrows = true;
  bool m_bShow3DCursor = true;
  CCamera* m_pCamera = nullptr;       // owned by m_Actors
  CCursor* m_pCursor = nullptr;       // owned by m_Actors
  CTransformArrow* m_pArrows[3] = {nullptr, nullptr, nullptr};
  std::unique_ptr<CPolyDataBuffer> m_pBuffer;

  static const CommandHandlerEntry m_HandlersTable[];
};
