// winNum = orvistane(vertices, faces [, colors]): shows a triangle mesh in a
// VTK window of its own and returns at once; a thread of the module renders
// the window and serves its events until it is closed.
//
// vertices: 3 x N real doubles, one node a column; faces: 3 x M real doubles,
// 0-based node indices (truncated); colors: 4 x K uint8, R G B A a column.
//   orvistane(vertices, faces)          a new window (needs an X display);
//                                       its number (0, 1, ...; the title is
//                                       "Kelvane %02d")
//   orvistane(vertices, faces, colors)  a new window with these colours
//   orvistane([], [], colors)           recolours the most recent window
//   orvistane([], [])                   closes the most recent window
// Colours go to the faces when K equals the window's face count, else to the
// nodes when K equals its node count. Without a window the last two forms do
// nothing and return -1. At most 32 windows are made until the module is
// cleared; clearing it (or leaving MATLAB) closes every window.
//
// A window opens on its own thread after the call has returned; one that
// cannot be shown (no memory left for it, its display lost) is closed, and
// the next call warns "window <n> could not be shown: <reason>". No window
// is begun without room for it under the process's address-space limit.
// Closing waits at most a few seconds for a window; one that does not close
// by then is left to close on its own, with a message.
// While a window's thread runs the module stays loaded: `clear orvistane`
// leaves it (and its windows) as they are; once the windows are closed, the
// next call releases it. Leaving MATLAB waits for the windows to close,
// telling "Waiting for window <n> to close before unloading." for one that
// is slow to, at most 30 s in all.
#include "HostReporter.h"
#include "MeshArrays.h"
#include "MexArgs.h"
#include "MexHost.h"
#include "SceneWindows.h"
#include "WindowMemory.h"
#include "XDisplay.h"

#include <vtkPolyData.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace mex = kelvane::mex;
namespace vtkx = kelvane::mexvtk;

namespace {

// Lives from the first call after loading until the module is cleared; the
// module itself stays mapped (it links VTK), so the exit hook resets it.
std::unique_ptr<vtkx::SceneWindows> g_windows;
// Whether the module is locked in memory (mexLock): while any window's
// thread runs, since it runs this module's code, `clear orvistane` leaves the
// module loaded. Only the host's thread may lock and unlock, so a lock whose
// last window the user closed is released at the next call (or at exit).
bool g_locked = false;

// The exit hook's waits: every window's close wait, then (telling the user)
// up to this long in all before the module goes without a window's thread.
constexpr std::chrono::seconds kUnloadWait{30};

// The windows that did not close in time, told to the user.
void ReportLeft(mex::Reporter& reporter, const std::vector<int>& left, std::chrono::milliseconds wait) {
  for (int number : left)
    reporter.print("Window %d did not close within %d s; it is left to close on its own.\n", number,
                   static_cast<int>(wait.count() / 1000));
}

// Locks the module while a window's thread runs, unlocks it once none does.
void LockWhileWindowsRun() {
  const bool running = g_windows && g_windows->AnyRunning();
  if (running && !g_locked) {
    mexLock();
    g_locked = true;
  } else if (!running && g_locked) {
    mexUnlock();
    g_locked = false;
  }
}

void CleanUpMex() {
  mexWarnMsgTxt("Unloading mex file.");
  g_locked = false;  // the host unlocks what it unloads
  // The windows' threads run this module's code: they end before it goes.
  if (!g_windows) return;
  mex::HostReporter reporter;
  g_windows->AskAllToClose();
  std::vector<int> left = g_windows->WaitForAll(vtkx::SceneWindows::kCloseWait, false);
  for (int number : left) reporter.print("Waiting for window %d to close before unloading.\n", number);
  if (!left.empty()) {
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(kUnloadWait) -
                      vtkx::SceneWindows::kCloseWait;
    left = g_windows->WaitForAll(rest, true);
  }
  for (const std::string& report : g_windows->TakeReports()) reporter.warn(report);
  g_windows.reset();
  ReportLeft(reporter, left, kUnloadWait);
}

// A test hook: with KELVANE_ORVISTANE_HOLD naming a file when the module
// makes its table, each window's thread, once its window has closed, keeps
// running while that file exists, as a window slow to close would.
vtkx::WindowBody WindowBodyFromEnvironment() {
  const char* hold = std::getenv("KELVANE_ORVISTANE_HOLD");
  if (!hold || !*hold) return vtkx::ShowMesh;
  return [path = std::string(hold)](int number, vtkSmartPointer<vtkPolyData> mesh, vtkx::WindowMailbox& mailbox) {
    vtkx::ShowMesh(number, std::move(mesh), mailbox);
    while (access(path.c_str(), F_OK) == 0) poll(nullptr, 0, 50);
  };
}

void PrintBanner(mex::Reporter& reporter) {
  const char* rule = "==============================================\n";
  reporter.print("%s", rule);
  reporter.print("  orvistane, built %s %s\n", __DATE__, __TIME__);
  reporter.print("  version 0.1 (2008-03-05)\n");
  reporter.print("%s", rule);
}

bool IsColorsArray(const mxArray* a) { return mxIsUint8(a) && !mxIsComplex(a) && mex::rows(a) == 4; }

vtkx::ColorRequest ColorsFor(const mxArray* colors, int faces, int nodes) {
  vtkx::ColorRequest request;
  const std::size_t k = mex::columns(colors);
  request.cells = k == static_cast<std::size_t>(faces);  // faces first
  if (!request.cells && k != static_cast<std::size_t>(nodes)) throw mex::Error("dimension mismatch in color array");
  const auto* bytes = static_cast<const unsigned char*>(mxGetData(colors));
  request.rgba.assign(bytes, bytes + 4 * k);
  return request;
}

void gateway(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::atUnload(CleanUpMex);
  mex::HostReporter reporter;
  if (!g_windows) {
    PrintBanner(reporter);
    g_windows = std::make_unique<vtkx::SceneWindows>(WindowBodyFromEnvironment());
  }
  vtkx::SceneWindows& windows = *g_windows;
  // However the call ends, the lock follows the windows' threads.
  struct LockFollows {
    ~LockFollows() { LockWhileWindowsRun(); }
  } lockFollows;
  for (const std::string& report : windows.TakeReports()) reporter.warn(report);
  if (nrhs < 2) throw mex::Error("2+ input args required");
  const mxArray* vertices = prhs[0];
  const mxArray* colors = nrhs > 2 && !mex::isEmpty(prhs[2]) ? prhs[2] : nullptr;
  if (colors && !IsColorsArray(colors)) throw mex::Error("colors must be a 4 x K uint8 matrix");

  if (!mex::isEmpty(vertices)) {
    const mxArray* faces = prhs[1];
    if (!mex::isRealDouble(vertices) || mex::rows(vertices) != 3 || mex::columns(vertices) > INT_MAX)
      throw mex::Error("vertices must be a real 3 x N double matrix");
    if (!mex::isRealDouble(faces) || mex::rows(faces) != 3 || mex::columns(faces) > INT_MAX)
      throw mex::Error("faces must be a real 3 x M double matrix");
    const vtkx::MatrixView nodes{mxGetPr(vertices), 3, mex::columns(vertices)};
    const vtkx::MatrixView faceView{mex::isEmpty(faces) ? nullptr : mxGetPr(faces), 3, mex::columns(faces)};
    const std::vector<vtkx::Triangle> triangles = vtkx::CreateTrianglesFromArray(
        faceView, nodes.columns, "faces must hold 0-based node indices below the number of nodes");
    const int n = static_cast<int>(nodes.columns), m = static_cast<int>(triangles.size());
    vtkx::ColorRequest request;
    if (colors) request = ColorsFor(colors, m, n);
    if (windows.Full())
      throw mex::Error("No more windows: at most %d are opened until orvistane is cleared",
                       vtkx::SceneWindows::kMaxWindows);
    if (!vtkx::DisplayAvailable()) throw mex::Error::verbatim(vtkx::kNoDisplayText);
    const std::string refusal = vtkx::WindowMemory::Refusal(vtkx::AddressSpaceHeadroom());
    if (!refusal.empty()) throw mex::Error::verbatim(refusal);

    const int number = windows.Add(vtkx::BuildVtkPolyDataPoints(nodes, triangles), n, m);
    reporter.print("got %d nodes, %d faces\n", n, m);
    if (colors) {
      reporter.print("setting %d colors in window %d.\n", static_cast<int>(mex::columns(colors)), number);
      windows.Recolor(number, std::move(request));
    }
    const int code = windows.Start(number);
    if (code != 0) {
      reporter.print("Return code from pthread_create() is %d\n", code);
      throw mex::Error("ERROR.");
    }
    reporter.print("New threadID: %d\n", static_cast<int>(windows.Thread(number)));
  } else if (!colors) {
    const int current = windows.Current();
    if (current >= 0) {
      reporter.print("Terminating window %d (%d)\n", current, static_cast<int>(windows.Thread(current)));
      if (!windows.End(current)) ReportLeft(reporter, {current}, vtkx::SceneWindows::kCloseWait);
      return;  // no value
    }
  } else {
    const int current = windows.Current();
    if (current >= 0) {
      reporter.print("setting %d colors in window %d.\n", static_cast<int>(mex::columns(colors)), current);
      windows.Recolor(current, ColorsFor(colors, windows.Faces(current), windows.Nodes(current)));
    }
  }
  plhs[0] = mex::newDoubleScalar(windows.Current());
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
