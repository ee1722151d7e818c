// The OpenGL canvas that fills a client window: it owns the window's scene,
// draws it, and is the first stop of every command sent to the window.
//
// Every view has its own GL context; all contexts belong to one share group
// (each is created sharing with the group's first), so that textures and
// display lists can be shared between windows. GL state and the scene are
// built on demand, at the first command or event once the canvas is realised:
// a command may arrive right after the handshake, before any paint.
#pragma once

#include "CCommandHandler.h"

#include <wx/glcanvas.h>
#include <wx/weakref.h>

#include <memory>

class CParametersMap;
class CScene;
class CServerConsole;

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

  bool IsGLInitialized() const { return m_bGLInitialized; }
  CScene* GetScene() const { return m_pScene.get(); }
  const wxGLContext* GetContext() const { return m_pContext.get(); }
  // The first context of the share group this view's context belongs to.
  const wxGLContext* GetShareGroupContext() const { return m_pShareGroup.get(); }
  CServerConsole* GetConsole() const { return m_pConsole.get(); }

 private:
  void InitGL();
  void SetupMaterial();
  void InitScene();

  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnEraseBackground(wxEraseEvent& event);

  static const CommandHandlerEntry m_HandlersTable[];

  wxWeakRef<CServerConsole> m_pConsole;
  std::shared_ptr<wxGLContext> m_pContext;
  std::shared_ptr<wxGLContext> m_pShareGroup;  // keeps the group's first context alive
  bool m_bGLInitialized = false;
  std::unique_ptr<CScene> m_pScene;
};
