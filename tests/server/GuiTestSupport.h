// In-process GUI test helpers: a wx application around the test run, a frame
// holding one 3-D view whose GL state and scene are ready, and frames drawn
// into the back buffer and read back top row first.
#pragma once

#include "C3DView.h"
#include "CCamera.h"
#include "CParametersMap.h"
#include "CScene.h"
#include "RgbRaster.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/utils.h>

#include <GL/gl.h>

#include <memory>
#include <string>

namespace kelvane::test {

class GuiTestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

inline int RunGuiTests(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  wxApp::SetInstance(new GuiTestApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return 1;
  wxInitAllImageHandlers();
  const int result = RUN_ALL_TESTS();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}

// A top-level frame whose client area is one view of the given size, drawn
// with lighting off and the camera set up as a fresh window has it: one world
// unit per pixel, the origin in the middle.
class ViewWindow {
 public:
  ViewWindow(int width, int height) {
    m_pFrame = new wxFrame(nullptr, wxID_ANY, "view test");
    m_pView = new C3DView(m_pFrame, wxPoint(0, 0), wxSize(width, height), nullptr);
    m_pFrame->SetClientSize(width, height);
    m_pFrame->Show();
    for (int i = 0; i < 500 && !m_pView->EnsureInitialized(); ++i) {
      wxYield();
      wxMilliSleep(5);
    }
    m_bReady = m_pView->EnsureInitialized() && m_pView->GetScene();
    if (!m_bReady) return;
    const wxSize size = m_pView->GetClientSize();
    CCamera* camera = m_pView->GetScene()->GetCamera();
    camera->SetFrustum(size.x, size.y, -2000, 2000);
    camera->SetViewport(0, 0, size.x, size.y);
    camera->UpdateProjection();
    glDisable(GL_LIGHTING);
    // The 3-D cursor sits at the origin, in the middle of every picture.
    CParametersMap in, out;
    in.SetInt("enable", 0);
    Command("enable_3d_cursor", in, out);
  }
  ~ViewWindow() { m_pFrame->Destroy(); wxYield(); }
  ViewWindow(const ViewWindow&) = delete;
  ViewWindow& operator=(const ViewWindow&) = delete;

  bool ready() const { return m_bReady; }
  C3DView* view() const { return m_pView; }
  CScene* scene() const { return m_pView->GetScene(); }
  wxSize size() const { return m_pView->GetClientSize(); }

  // One command through the view's dispatch; the reply is left in `out`.
  bool Command(const std::string& name, CParametersMap& in, CParametersMap& out) {
    bool handled = false;
    const bool found = m_pView->ProcessCommand(name.c_str(), &handled, in, out);
    return found && handled;
  }
  int AddActor(const std::string& className) {
    CParametersMap in, out;
    in.SetString("class", className);
    if (!Command("add_actor", in, out)) return -1;
    return out.GetInt("actor", -1);
  }

  // Draws one frame into the back buffer and reads it, top row first.
  RgbRaster Grab(float r = 0, float g = 0, float b = 0) {
    RgbRaster raster;
    if (!m_pView->EnsureInitialized()) return raster;
    const wxSize s = size();
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    scene()->Render();
    glFinish();
    raster.width = s.x;
    raster.height = s.y;
    raster.rgb.resize(static_cast<std::size_t>(s.x) * s.y * 3);
    std::vector<unsigned char> bottomUp(raster.rgb.size());
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, s.x, s.y, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    glPopClientAttrib();
    const std::size_t row = static_cast<std::size_t>(s.x) * 3;
    for (int y = 0; y < s.y; ++y)
      std::copy_n(bottomUp.data() + row * (s.y - 1 - y), row, raster.rgb.data() + row * y);
    return raster;
  }

 private:
  wxFrame* m_pFrame = nullptr;
  C3DView* m_pView = nullptr;
  bool m_bReady = false;
};

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}
// Pixel (x, y) counted from the top-left corner.
inline Rgb PixelAt(const RgbRaster& raster, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * raster.width + x) * 3;
  return Rgb{raster.rgb[at], raster.rgb[at + 1], raster.rgb[at + 2]};
}
inline int CountPixels(const RgbRaster& raster, int x0, int y0, int x1, int y1, bool (*match)(const Rgb&)) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += match(PixelAt(raster, x, y));
  return n;
}

// Sets a whole-array property (one dimension) on an actor.
inline std::unique_ptr<CDoubleArray> MakeArray(std::initializer_list<double> values, int rows = 0) {
  auto a = std::make_unique<CDoubleArray>();
  const int n = static_cast<int>(values.size());
  if (rows > 0) {
    a->Create(2, rows, n / rows);
  } else {
    a->Create(1, n);
  }
  int i = 0;
  for (double v : values) a->fValues[i++] = v;
  return a;
}

}  // namespace kelvane::test

#define KELVANE_GUI_TEST_MAIN() \
  int main(int argc, char** argv) { return kelvane::test::RunGuiTests(argc, argv); }
