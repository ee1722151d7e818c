#include "CKelvaneSrvApp.h"

#include "C3DView.h"
#include "CServerConsole.h"
#include "ServerSettings.h"

#include <wx/log.h>
#include <wx/socket.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace {

// A termination request closes the console as its close box would, without
// the question, so that the server ends cleanly with status 0.
void CloseOnSignal(int) {
  if (auto* console = wxDynamicCast(wxTheApp->GetTopWindow(), CServerConsole)) {
    console->Close(true);
  } else if (wxTheApp) {
    wxTheApp->ExitMainLoop();
  }
}

}  // namespace

bool CKelvaneSrvApp::Initialize(int& argc, wxChar** argv) {
  if (wxApp::Initialize(argc, argv)) return true;
  // The toolkit's own reason first ("Unable to initialize GTK+, ..."), then ours.
  wxLog::FlushActive();
  std::fprintf(stderr,
               "kelvaneSrv: the server opens windows and needs an X display; to run it without one, start it "
               "under a virtual X server from the source tree: scripts/with-xvfb kelvaneSrv\n");
  return false;
}

bool CKelvaneSrvApp::OnInit() {
  // The server takes no options, so the toolkit's command-line parser is not run.
  kelvane::ServerSettings settings;
  std::string error;
  if (!kelvane::ServerSettings::FromEnvironment(&settings, &error)) {
    std::fprintf(stderr, "kelvaneSrv: %s\n", error.c_str());
    return false;
  }
  if (!wxSocketBase::Initialize()) {
    std::fprintf(stderr, "kelvaneSrv: cannot initialise socket support\n");
    return false;
  }
  if (!wxGLCanvas::IsDisplaySupported(C3DView::DisplayAttributes())) {
    std::fprintf(stderr,
                 "kelvaneSrv: the display offers no OpenGL visual with RGBA, double buffering and a 24-bit depth "
                 "buffer\n");
    return false;
  }
  // Before the console opens its socket: a request to end may come as soon as it listens.
  SetSignalHandler(SIGTERM, &CloseOnSignal);
  SetSignalHandler(SIGINT, &CloseOnSignal);
  auto* console = new CServerConsole("Kelvane server", wxDefaultPosition, wxSize(400, 300), settings);
  console->Show(true);
  SetTopWindow(console);
  return true;
}
