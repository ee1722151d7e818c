// The OpenGL canvas that fills a client window: it owns the window's scene,
// draws it, finds the actor under a pixel, turns a pixel back into a 3-D
// point, takes screenshots, and is the first stop of every command sent to
// the window.
//
// Every view has its own GL context; all contexts belong to one share group
// (each is created sharing with the group's first), so that textures and
// display lists can be shared between windows. GL state and the scene are
// built on demand, at the first command or event once the canvas is realised:
// a command may arrive right after the handshake, before any paint.
//
// Mouse and keyboard handling (and the region of interest it draws) belong to
// a CViewInteraction that the view owns and feeds with its picking and
// unprojection.
#pragma once

#include "CCommandHandler.h"

#include <wx/glcanvas.h>
#include <wx/string.h>
#include <wx/weakref.h>

#include <GL/gl.h>

#include <memory>
#include <string>
#include <vector>

class CActor;
class CParametersMap;
class CScene;
class CServerConsole;
class CViewInteraction;
class CViewInteractionHost;

class C3DView : public wxGLCanvas, public CCommandHandler {
 public:
  C3DView(wxWindow* parent, const wxPoint& pos, const wxSize& size, CServerConsole* console);
  ~C3DView() override;

  // The pixel format every view asks for: RGBA, double buffered, 24-bit
  // depth, no multisampling.
  static const wxGLAttributes& DisplayAttributes();

  // The view's table, then its scene (and the scene's actors); repaints when
  // the scene took the command.
  bool ProcessCommand(const char* name, bool* handled, CParametersMap& in, CParametersMap& out) override;
  const CommandHandlerEntry* GetHandlersTable() const override;

  // Makes the view's context current, building GL state and the scene the
  // first time. False while the canvas is not realised or has no context.
  bool EnsureInitialized();
  // Makes the view's context current; false when it cannot be.
  bool MakeCurrent();

  // The actor drawn under client pixel (x, y) (y downwards), found by GL
  // selection; null for the background, and on a view that cannot draw yet.
  // Of actors at the same nearest depth the first drawn wins.
  CActor* FindClickedActor(int x, int y);
  // The point of the surface drawn under client pixel (x, y), in eye
  // coordinates. False, outputs untouched, when nothing is drawn there, the
  // pixel is outside the view, or the view cannot draw yet.
  bool UnProject(int x, int y, double* ox, double* oy, double* oz);
  // The next free name "shot%04d.bmp" in the current folder, at or above the
  // view's counter, which moves one past it.
  wxString GetNextImageFileName();

  // Draws the scene into the back buffer and reads it, top row first, three
  // bytes a pixel; the back buffer is then shown. False (with the reply's
  // error text in *error) when the view cannot draw, has no area or memory
  // runs out.
  bool CaptureFrame(std::vector<unsigned char>* rgb, int* width, int* height, std::string* error);

  bool IsGLInitialized() const { return m_bGLInitialized; }
  CScene* GetScene() const { return m_pScene.get(); }
  const wxGLContext* GetContext() const { return m_pContext.get(); }
  // The first context of the share group this view's context belongs to.
  const wxGLContext* GetShareGroupContext() const { return m_pShareGroup.get(); }
  CServerConsole* GetConsole() const { return m_pConsole.get(); }
  CViewInteraction* GetInteraction() const { return m_pInteraction.get(); }
  // Values the selection buffer holds now (it grows when a pick overflows it).
  std::size_t GetSelectBufferSize() const { return m_SelectBuffer.size(); }
  int GetScreenshotCounter() const { return m_iScreenshotCounter; }

 private:
  void InitGL();
  void SetupMaterial();
  void InitScene();
  // The camera viewport follows the client size even when a size event is
  // still on its way (the toolkit resizes asynchronously).
  void SyncViewport();
  // Clears and draws one frame into the back buffer, without showing it.
  bool DrawFrame();

  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnEraseBackground(wxEraseEvent& event);

  bool CommandScreenShot(CParametersMap& in, CParametersMap& out);
  bool CommandEnableLighting(CParametersMap& in, CParametersMap& out);
  bool CommandRefresh(CParametersMap& in, CParametersMap& out);
  bool CommandSetSize(CParametersMap& in, CParametersMap& out);
  bool CommandSetWindowTitle(CParametersMap& in, CParametersMap& out);
  bool CommandGetCurRoi(CParametersMap& in, CParametersMap& out);

  static const CommandHandlerEntry m_HandlersTable[];

  wxWeakRef<CServerConsole> m_pConsole;
  std::shared_ptr<wxGLContext> m_pContext;
  std::shared_ptr<wxGLContext> m_pShareGroup;  // keeps the group's first context alive
  bool m_bGLInitialized = false;
  int m_iSelectBufferSize = 0;        // GL_MAX_NAME_STACK_DEPTH
  std::vector<GLuint> m_SelectBuffer;  // 4 x that many values at first
  int m_iScreenshotCounter = 0;
  std::unique_ptr<CScene> m_pScene;
  // Declared after the scene so that they go first: the region of interest
  // refers to a mesh of the scene.
  std::unique_ptr<CViewInteractionHost> m_pInteractionHost;
  std::unique_ptr<CViewInteraction> m_pInteraction;
};
