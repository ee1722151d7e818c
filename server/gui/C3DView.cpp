#include "C3DView.h"

#include "AtomicFileWriter.h"
#include "OutputLock.h"
#include "CActor.h"
#include "CCamera.h"
#include "CDoubleArray.h"
#include "CParametersMap.h"
#include "CScene.h"
#include "CServerConsole.h"
#include "CViewInteraction.h"
#include "CViewInteractionHost.h"
#include "ROI.h"

#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include <GL/glu.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <new>

namespace {

// The first context of the current share group. Every view keeps it alive
// through a shared pointer; when the last view goes, the next view starts a
// new group.
std::weak_ptr<wxGLContext>& ShareGroup() {
  static std::weak_ptr<wxGLContext> group;
  return group;
}

// A pick that overflows the selection buffer is repeated with a larger one up
// to this many values (a transparent scene can give one hit record per run of
// triangles of one mesh).
constexpr std::size_t kMaxSelectBuffer = std::size_t(1) << 24;

bool EqualsNoCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char ca = a[i], cb = b[i];
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb - 'A' + 'a');
    if (ca != cb) return false;
  }
  return i == a.size() && b[i] == '\0';
}

void DrainGLErrors() {
  for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

}  // namespace

const CCommandHandler::CommandHandlerEntry C3DView::m_HandlersTable[] = {
    KELVANE_COMMAND("screenshot", C3DView::CommandScreenShot),
    KELVANE_COMMAND("enable_lighting", C3DView::CommandEnableLighting),
    KELVANE_COMMAND("refresh", C3DView::CommandRefresh),
    KELVANE_COMMAND("set_size", C3DView::CommandSetSize),
    KELVANE_COMMAND("set_window_title", C3DView::CommandSetWindowTitle),
    KELVANE_COMMAND("get_cur_roi", C3DView::CommandGetCurRoi),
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

  m_pInteractionHost = std::make_unique<CViewInteractionHost>(
      this, [this](int x, int y) { return FindClickedActor(x, y); },
      [this](int x, int y, double* ox, double* oy, double* oz) { return UnProject(x, y, ox, oy, oz); });
  m_pInteraction = std::make_unique<CViewInteraction>(*m_pInteractionHost);
  m_pInteraction->Attach(this);
  SetFocus();
}

C3DView::~C3DView() {
  // The interaction's region gives its mesh the colours back: it goes while
  // the scene is still there.
  if (m_pInteraction) {
    m_pInteraction->Detach(this);
    m_pInteraction.reset();
  }
  m_pInteractionHost.reset();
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
  GLint depth = 0;
  glGetIntegerv(GL_MAX_NAME_STACK_DEPTH, &depth);
  m_iSelectBufferSize = std::max<GLint>(depth, 1);
  m_SelectBuffer.assign(static_cast<std::size_t>(m_iSelectBufferSize) * 4, 0);

  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glEnable(GL_COLOR_MATERIAL);
  // Blending itself is switched on by the scene's "transparency" command.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_LIGHTING);
  // Rows of pixels read back or uploaded are packed tightly: RGB rows of an
  // odd width are not multiples of four bytes.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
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

void C3DView::SyncViewport() {
  CCamera* camera = m_pScene ? m_pScene->GetCamera() : nullptr;
  if (!camera) return;
  const wxSize size = GetClientSize();
  const int w = std::max(size.GetWidth(), 1), h = std::max(size.GetHeight(), 1);
  if (camera->GetViewportWidth() != w || camera->GetViewportHeight() != h) camera->SetViewport(0, 0, w, h);
}

bool C3DView::DrawFrame() {
  if (!EnsureInitialized()) return false;
  SyncViewport();
  glDrawBuffer(GL_BACK);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The scene places each actor from an identity model-view.
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  m_pScene->Render();
  glFinish();
  return true;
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
  if (!DrawFrame()) return;
  SwapBuffers();
}

void C3DView::OnSize(wxSizeEvent& event) {
  // Before the scene exists there is no camera to tell; the first command or
  // paint takes the size of that moment.
  if (!m_bGLInitialized) return;
  MakeCurrent();
  event.Skip();
  MakeCurrent();
  // The camera keeps the frustum height and takes the new aspect.
  const wxSize size = GetClientSize();
  m_pScene->GetCamera()->SetViewport(0, 0, size.GetWidth(), size.GetHeight());
  Refresh(false);
}

void C3DView::OnEraseBackground(wxEraseEvent&) {}

// ---- picking and unprojection

CActor* C3DView::FindClickedActor(int x, int y) {
  // Only a realised view with its GL state and scene can pick.
  if (!EnsureInitialized() || m_SelectBuffer.empty()) return nullptr;
  SyncViewport();
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  if (viewport[2] <= 0 || viewport[3] <= 0) return nullptr;

  GLint hits = -1;
  for (;;) {
    glSelectBuffer(static_cast<GLsizei>(m_SelectBuffer.size()), m_SelectBuffer.data());
    glRenderMode(GL_SELECT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    GLdouble projection[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glLoadIdentity();
    // A 2 x 2 pixel region around the pixel (GL counts rows from the bottom).
    gluPickMatrix(x, viewport[3] - y, 2.0, 2.0, viewport);
    glMultMatrixd(projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Selection writes no pixels, so the frame buffers are left as they are.
    m_pScene->Render(true);
    hits = glRenderMode(GL_RENDER);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    if (hits >= 0 || m_SelectBuffer.size() >= kMaxSelectBuffer) break;
    // Overflow: the nearest hit may be among the records that did not fit.
    try {
      m_SelectBuffer.assign(std::min(m_SelectBuffer.size() * 4, kMaxSelectBuffer), 0);
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  if (hits <= 0) return nullptr;

  // Records: name count, minimum depth, maximum depth, the names. The scene
  // keeps one name on the stack: the actor id.
  GLuint nearest = 0xFFFFFFFFu;
  bool found = false;
  GLuint name = 0;
  const std::size_t size = m_SelectBuffer.size();
  std::size_t at = 0;
  for (GLint i = 0; i < hits && at + 3 <= size; ++i) {
    const GLuint count = m_SelectBuffer[at];
    const GLuint minDepth = m_SelectBuffer[at + 1];
    if (count > size - at - 3) break;
    if (count > 0 && minDepth < nearest) {
      nearest = minDepth;
      name = m_SelectBuffer[at + 3 + count - 1];
      found = true;
    }
    at += 3 + count;
  }
  if (!found || name > static_cast<GLuint>(INT_MAX)) return nullptr;
  return m_pScene->GetActor(static_cast<int>(name));
}

bool C3DView::UnProject(int x, int y, double* ox, double* oy, double* oz) {
  if (!ox || !oy || !oz) return false;
  if (!EnsureInitialized()) return false;
  const wxSize size = GetClientSize();
  if (x < 0 || y < 0 || x >= size.GetWidth() || y >= size.GetHeight()) return false;
  // The depth buffer must hold the scene as it is now: a pick or a resize
  // since the last paint would otherwise leave a stale or cleared one.
  if (!DrawFrame()) return false;

  GLint viewport[4] = {0, 0, 0, 0};
  GLdouble projection[16], modelview[16];
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
  const GLint wy = viewport[3] - y - 1;
  if (wy < 0) return false;

  DrainGLErrors();
  GLfloat depth = 1.0f;
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(x, wy, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  glPopClientAttrib();
  if (glGetError() != GL_NO_ERROR) return false;
  // The cleared depth: nothing was drawn under the pixel.
  if (!(depth >= 0.0f && depth < 1.0f)) return false;

  GLdouble px = 0, py = 0, pz = 0;
  if (gluUnProject(x, wy, depth, modelview, projection, viewport, &px, &py, &pz) != GL_TRUE) return false;
  if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(pz)) return false;
  *ox = px;
  *oy = py;
  *oz = pz;
  return true;
}

// ---- screenshots

wxString C3DView::GetNextImageFileName() {
  int n = m_iScreenshotCounter;
  char name[32];
  for (;;) {
    std::snprintf(name, sizeof name, "shot%04d.bmp", n);
    std::FILE* file = std::fopen(name, "rb");
    if (n < INT_MAX) ++n;
    if (!file) break;
    std::fclose(file);
    if (n == INT_MAX) break;  // nothing left to count with
  }
  m_iScreenshotCounter = n;
  return wxString::FromUTF8(name);
}

bool C3DView::CaptureFrame(std::vector<unsigned char>* rgb, int* width, int* height, std::string* error) {
  if (!EnsureInitialized()) {
    *error = "No OpenGL context for this window";
    return false;
  }
  const wxSize size = GetClientSize();
  const int w = size.GetWidth(), h = size.GetHeight();
  if (w < 1 || h < 1) {
    *error = "No client area to save";
    return false;
  }
  const std::size_t row = static_cast<std::size_t>(w) * 3;
  std::vector<unsigned char> bottomUp;
  try {
    bottomUp.resize(row * static_cast<std::size_t>(h));
    rgb->resize(row * static_cast<std::size_t>(h));
  } catch (const std::bad_alloc&) {
    *error = "Not enough memory";
    return false;
  }
  // Draw into the back buffer and read it there, before the swap leaves its
  // content undefined; a repaint that was only requested has not run yet.
  if (!DrawFrame()) {
    *error = "No OpenGL context for this window";
    return false;
  }
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
  glPopClientAttrib();
  SwapBuffers();  // the window shows the frame that was saved
  // GL gives the bottom row first; the result starts with the top row.
  for (int y = 0; y < h; ++y)
    std::copy_n(bottomUp.data() + row * static_cast<std::size_t>(h - 1 - y), row,
                rgb->data() + row * static_cast<std::size_t>(y));
  *width = w;
  *height = h;
  return true;
}

bool C3DView::CommandScreenShot(CParametersMap& in, CParametersMap& out) {
  std::vector<unsigned char> rgb;
  int w = 0, h = 0;
  std::string error;
  if (!CaptureFrame(&rgb, &w, &h, &error)) {
    out.SetString("error", error);
    return false;
  }

  // "rgb": element (x, y, c) is byte c of the pixel in column x, row y from the top.
  auto array = std::make_unique<CDoubleArray>();
  if (!array->CreateUninitialized(3, w, h, 3)) {
    out.SetString("error", "Not enough memory");
    return false;
  }
  const std::size_t plane = static_cast<std::size_t>(w) * h;
  for (int c = 0; c < 3; ++c) {
    double* dst = array->fValues + plane * c;
    const unsigned char* src = rgb.data() + c;
    for (std::size_t i = 0; i < plane; ++i, src += 3) dst[i] = *src;
  }
  out.SetArray("rgb", std::move(array));

  std::string filename;
  if (!in.GetString("filename", &filename)) filename = GetNextImageFileName().utf8_string();
  if (EqualsNoCase(filename, "nosave")) return true;

  // The picture over the pixels as they are, without a copy.
  wxImage image(w, h, rgb.data(), true);
  if (!image.IsOk()) {
    out.SetString("error", "Not enough memory");
    return false;
  }
  // The toolkit encodes the 24-bit bitmap; the file replaces an old one only
  // when it was written whole.
  wxMemoryOutputStream encoded;
  bool saved = image.SaveFile(encoded, wxBITMAP_TYPE_BMP) && encoded.IsOk();
  if (saved) {
    const wxStreamBuffer* buffer = encoded.GetOutputStreamBuffer();
    // A file that another run is writing is not replaced under it.
    const kelvane::OutputLock lock = kelvane::OutputLock::file(filename);
    kelvane::AtomicFileWriter file(filename);
    saved = !lock.refused() && file.write(buffer->GetBufferStart(), static_cast<std::size_t>(encoded.GetSize())) && file.commit();
  }
  if (!saved) out.SetString("error", "Cannot write file");
  return true;
}

// ---- the other view commands

bool C3DView::CommandEnableLighting(CParametersMap& in, CParametersMap&) {
  if (in.GetInt("enable", 1))
    glEnable(GL_LIGHTING);
  else
    glDisable(GL_LIGHTING);
  return true;
}

bool C3DView::CommandRefresh(CParametersMap&, CParametersMap&) {
  m_pScene->GetCamera()->UpdateProjection();
  Refresh(false);
  return true;
}

bool C3DView::CommandSetSize(CParametersMap& in, CParametersMap& out) {
  const int width = in.GetInt("width", 0);
  const int height = in.GetInt("height", 0);
  if (width <= 0 || height <= 0) {
    out.AppendString("error", "width and height must be set to integers > 0");
    return false;
  }
  // A drawable larger than GL can address cannot be drawn or read back.
  GLint limits[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, limits);
  const int maxWidth = limits[0] > 0 ? limits[0] : 4096;
  const int maxHeight = limits[1] > 0 ? limits[1] : 4096;
  if (width > maxWidth || height > maxHeight) {
    out.AppendString("error", wxString::Format("width and height must not exceed %d x %d", maxWidth, maxHeight)
                                  .utf8_string());
    return false;
  }
  SetSize(wxDefaultCoord, wxDefaultCoord, width, height, wxSIZE_USE_EXISTING);
  if (wxWindow* parent = GetParent()) parent->Fit();
  return true;
}

bool C3DView::CommandSetWindowTitle(CParametersMap&, CParametersMap&) { return true; }

bool C3DView::CommandGetCurRoi(CParametersMap&, CParametersMap& out) {
  return ROI::WriteCurRoiReply(m_pInteraction ? m_pInteraction->GetROI() : nullptr, out);
}
