// In-process GL for the GUI tests: the toolkit started once for the test
// program, and a shown frame holding a GL canvas whose context is current.
#pragma once

#include <gtest/gtest.h>
#include <wx/glcanvas.h>
#include <wx/wx.h>

#include <memory>

namespace gltest {

class WxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "xtest";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp);
    ASSERT_TRUE(wxEntryStart(argc, argv));
    ASSERT_TRUE(wxTheApp->CallOnInit());
  }
  void TearDown() override { wxEntryCleanup(); }
};

class GLWindow {
 public:
  GLWindow(int width, int height) {
    m_frame = new wxFrame(nullptr, wxID_ANY, "xtest");
    m_canvas = new wxGLCanvas(m_frame, wxID_ANY, nullptr, wxDefaultPosition, wxSize(width, height));
    m_frame->SetClientSize(width, height);
    m_frame->Show();
    m_context = std::make_unique<wxGLContext>(m_canvas);
    for (int i = 0; i < 200 && !m_current; ++i) {
      wxYield();
      m_current = m_canvas->IsShownOnScreen() && m_context->SetCurrent(*m_canvas);
      if (!m_current) wxMilliSleep(10);
    }
  }
  ~GLWindow() {
    m_context.reset();
    m_frame->Destroy();
    wxYield();
  }
  bool IsCurrent() const { return m_current; }
  void MakeCurrent() { m_context->SetCurrent(*m_canvas); }

 private:
  wxFrame* m_frame = nullptr;       // owned by the toolkit
  wxGLCanvas* m_canvas = nullptr;   // owned by the frame
  std::unique_ptr<wxGLContext> m_context;
  bool m_current = false;
};

}  // namespace gltest
