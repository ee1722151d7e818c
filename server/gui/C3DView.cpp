#include "C3DView.h"

#include "CCamera.h"
#include "CParametersMap.h"
#include "CScene.h"
#include "CServerConsole.h"

#include <wx/dcclient.h>

#include <GL/gl.h>

namespace {

// The first context of the current share group. Every view keeps it alive
// through a shared pointer; when the last view goes, the next view starts a
// new group.
std::weak_ptr<wxGLContext>& ShareGroup() {
  static std::weak_ptr<wxGLContext> group;
  return group;
}

}  // namespace

// The view's own commands; the drawing and screenshot commands join them
// with the rendering.
const CCommandHandler::CommandHandlerEntry C3DView::m_HandlersTable[] = {
    KELVANE_COMMAND_END,
};

const wxGLAttributes& C3DView::DisplayAttributes() {
  static const wxGLAttributes attributes = [] {
    wxGLAttributes a;
    a.PlatformDefaults().RGBA().DoubleBuffer().Depth(24).SampleBuffers(0).EndList();
    return a;
  }();
  return attributes;
}

C3DView::C3DView(wxWindow* parent, const wxPoint& pos, const wxSize& size, CServerConsole* console)
    : wxGLCanvas(parent, DisplayAttributes(), wxID_ANY, pos, size, 0, wxGLCanvasName, wxNullPalette),
      m_pConsole(console) {
  m_pShareGroup = ShareGroup().lock();
  auto context = std::make_shared<wxGLContext>(this, m_pShareGroup.get());
  if (context->IsOK()) {
    m_pContext = std::move(context);
    if (!m_pShareGroup) {
      m_pShareGroup = m_pContext;
      ShareGroup() = m_pShareGroup;
    }
  } else if (console) {
    console->Log("Cannot create an OpenGL context for a view");
  }
  Bind(wxEVT_PAINT, &C3DView::OnPaint, this);
  Bind(wxEVT_SIZE, &C3DView::OnSize, this);
  Bind(wxEVT_ERASE_BACKGROUND, &C3DView::OnEraseBackground, this);
  SetFocus();
}

C3DView::~C3DView() {
  // The scene may free GL objects: give it this view's context.
  if (m_pScene) MakeCurrent();
  m_pScene.reset();
}

const CCommandHandler::CommandHandlerEntry* C3DView::GetHandlersTable() const { return m_HandlersTable; }

bool C3DView::MakeCurrent() {
  // A context can only be made current on a realised window.
  if (!m_pContext || !GetXWindow()) return false;
  return SetCurrent(*m_pContext);
}

bool C3DView::EnsureInitialized() {
  if (!MakeCurrent()) return false;
  if (!m_bGLInitialized) {
    InitGL();
    InitScene();
    m_bGLInitialized = true;
  }
  return true;
}

void C3DView::InitGL() {
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glEnable(GL_COLOR_MATERIAL);
  // Blending itself is switched on by the scene's "transparency" command.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_LIGHTING);
  SetupMaterial();
}

void C3DView::SetupMaterial() {
  const GLfloat specular[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  glMateriali(GL_FRONT_AND_BACK, GL_SHININESS, 50);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
}

void C3DView::InitScene() {
  m_pScene = std::make_unique<CScene>(this);
  // The frustum is as many world units wide and high as the canvas has pixels.
  const wxSize size = GetClientSize();
  CCamera* camera = m_pScene->GetCamera();
  camera->SetViewport(0, 0, size.GetWidth(), size.GetHeight());
  camera->SetFrustum(size.GetWidth(), size.GetHeight(), -2000, 2000);
  camera->UpdateProjection();
}

bool C3DView::ProcessCommand(const char* name, bool* handled, CParametersMap& in, CParametersMap& out) {
  // Handlers may use GL state. A view that cannot draw (its context could
  // not be made) takes no command; the server's own commands still reach
  // its window.
  if (!EnsureInitialized()) {
    out.AppendString("error", "No OpenGL context for this window");
    return false;
  }
  return kelvane::DispatchViewCommand(
      *this,
      [this](const char* n, bool* h, CParametersMap& i, CParametersMap& o) {
        return m_pScene->ProcessCommand(n, h, i, o);
      },
      [this] { Refresh(false); }, name, handled, in, out);
}

void C3DView::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);  // required by the toolkit even though GL draws
  if (!EnsureInitialized()) return;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  m_pScene->Render();
  glFinish();
  SwapBuffers();
}

void C3DView::OnSize(wxSizeEvent& event) {
  // Before the scene exists there is no camera to tell; the first command or
  // paint takes the size of that moment.
  if (!m_bGLInitialized) return;
  MakeCurrent();
  event.Skip();
  // The camera keeps the frustum height and takes the new aspect.
  const wxSize size = GetClientSize();
  m_pScene->GetCamera()->SetViewport(0, 0, size.GetWidth(), size.GetHeight());
  Refresh(false);
}

void C3DView::OnEraseBackground(wxEraseEvent&) {}
