// The 3D view under Xvfb (run through scripts/with-xvfb):
// - "screenshot" of a 1280 x 1024 window with "nosave" and with a BMP file,
//   in process beside drawing and reading the same frame by hand, and over
//   TCP from the real kelvaneSrv beside an echo reply of the same size;
// - FindClickedActor on a 500,000-triangle mesh beside drawing that mesh once.
#include "C3DView.h"
#include "CCamera.h"
#include "CMesh.h"
#include "CParametersMap.h"
#include "CScene.h"
#include "KelvaneTestClient.h"
#include "ServerProcess.h"
#include "TempDir.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/utils.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Measures screenshots and picking against hand-written baselines, first on two views inside this
// process and then through a server reached over TCP. main starts wxWidgets by hand, and
// SetUpViews fills the globals that the benchmark functions read: a temporary directory, a view
// for screenshots and a view holding the big mesh. The server connection is made on first use by
// R(). Finished runs go to RatioReporter, which remembers times by name and divides by a baseline
// that has already run, so registration order matters. The globals are released explicitly in main
// while the toolkit is still up, with the directory last.
constexpr int kShotWidth = 1280;
constexpr int kShotHeight = 1024;
constexpr double kPi = 3.14159265358979323846;

class BenchApp : public wxApp {
 public:
  // The base wxApp::OnInit would parse the command line. This override skips that and opens no
  // window, since the views are built later by SetUpViews.
  bool OnInit() override { return true; }
};

// A shown frame around one view of the given client size, GL ready.
struct ViewFrame {
  // Both pointers are non-owning: the view is created with the frame as its parent and goes away
  // with it, so it must not be deleted separately.
  wxFrame* frame = nullptr;
  C3DView* view = nullptr;
  bool ready = false;
  ViewFrame(int w, int h) {
    frame = new wxFrame(nullptr, wxID_ANY, "bench");
    view = new C3DView(frame, wxPoint(0, 0), wxSize(w, h), nullptr);
    frame->SetClientSize(w, h);
    frame->Show();
    // Showing and sizing take effect through events, so they are pumped until GL is ready and the
    // client area has the exact size asked for. With 1000 rounds of 5 ms, the wait gives up after
    // roughly five seconds.
    for (int i = 0; i < 1000 && !(view->EnsureInitialized() && view->GetClientSize() == wxSize(w, h)); ++i) {
      wxYield();
      wxMilliSleep(5);
    }
    // The loop can also end by running out of rounds, so the condition is tested once more to tell
    // the two outcomes apart.
    ready = view->EnsureInitialized() && view->GetClientSize() == wxSize(w, h);
  }
  // Destroy may put off the actual deletion until events are processed, which is why main yields
  // after resetting the views.
  ~ViewFrame() { frame->Destroy(); }
  bool Command(const char* name, CParametersMap& in, CParametersMap& out) {
    // Starts false, so a command that nothing claims counts as a failure even if ProcessCommand
    // returns true.
    bool handled = false;
    return view->ProcessCommand(name, &handled, in, out) && handled;
  }
};

// A UV sphere of 2 x slices x (stacks - 1) triangles.
void MakeSphere(CMesh* mesh, double radius, int stacks, int slices) {
  std::vector<MeshVertex> vertices;
  // Each row has slices + 1 vertices because the last column repeats the first at the seam; 501
  // stacks by 500 slices give 502 x 501 = 251,502 vertices.
  vertices.reserve(static_cast<std::size_t>(stacks + 1) * (slices + 1));
  for (int i = 0; i <= stacks; ++i) {
    const double phi = kPi * i / stacks;
    for (int j = 0; j <= slices; ++j) {
      const double theta = 2 * kPi * j / slices;
      MeshVertex v;
      const double n[3] = {std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)};
      for (int k = 0; k < 3; ++k) {
        v.position[k] = radius * n[k];
        v.normal[k] = n[k];
      }
      v.color = CColor{180, 160, 140, 255};
      vertices.push_back(v);
    }
  }
  std::vector<MeshTriangle> triangles;
  // Row-major index with a stride of slices + 1: with 100 slices, at(1, 0) is 101.
  auto at = [slices](int i, int j) { return static_cast<std::uint32_t>(i * (slices + 1) + j); };
  for (int i = 0; i < stacks; ++i)
    for (int j = 0; j < slices; ++j) {
      // In the first row the upper two corners meet at the pole, and in the last row the lower two
      // do, so the triangle that would have no area is left out. This removes 2 x slices
      // triangles: 501 stacks by 500 slices give 2 x 500 x 500 = 500,000.
      if (i > 0) triangles.push_back(MeshTriangle{{at(i, j), at(i, j + 1), at(i + 1, j)}});
      if (i < stacks - 1) triangles.push_back(MeshTriangle{{at(i, j + 1), at(i + 1, j + 1), at(i + 1, j)}});
    }
  std::string error;
  mesh->ReplaceMesh(std::move(vertices), std::move(triangles), &error);
}

// Creates the actor through the same command interface that the screenshots use, then finds it by
// the id in the reply. Returns null if the command fails or the actor is not a CMesh.
CMesh* AddSphere(ViewFrame& f, double radius, int stacks, int slices) {
  CParametersMap in, out;
  in.SetString("class", "mesh");
  if (!f.Command("add_actor", in, out)) return nullptr;
  auto* mesh = dynamic_cast<CMesh*>(f.view->GetScene()->GetActor(out.GetInt("actor", -1)));
  if (mesh) MakeSphere(mesh, radius, stacks, slices);
  return mesh;
}

std::unique_ptr<ViewFrame> g_shotView;
std::unique_ptr<ViewFrame> g_pickView;
std::unique_ptr<kelvane::test::TempDir> g_dir;
// Borrowed from the scene of g_pickView, so it is valid only while that view lives. The picking
// benchmark compares its result with this pointer.
CMesh* g_bigMesh = nullptr;

bool SetUpViews() {
  g_dir = std::make_unique<kelvane::test::TempDir>();
  g_shotView = std::make_unique<ViewFrame>(kShotWidth, kShotHeight);
  g_pickView = std::make_unique<ViewFrame>(640, 480);
  if (!g_shotView->ready || !g_pickView->ready) return false;
  g_shotView->view->EnsureInitialized();
  if (!AddSphere(*g_shotView, 400, 100, 100)) return false;  // 19,800 triangles
  g_pickView->view->EnsureInitialized();
  g_bigMesh = AddSphere(*g_pickView, 200, 501, 500);  // 500,000 triangles
  // Confirms that the mesh really took the generated triangles, since the picking figures are
  // meaningless for another size.
  return g_bigMesh && g_bigMesh->GetTriangleCount() == 500000;
}

// ---- in process

void BM_DrawAndReadBaseline(benchmark::State& state) {
  C3DView* view = g_shotView->view;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(kShotWidth) * kShotHeight * 3);
  for (auto _ : state) {
    // The GL calls below act on whichever context is current, and this process has two views, so
    // this call must stay ahead of them.
    view->EnsureInitialized();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    view->GetScene()->Render();
    // Without row padding the image takes exactly 1280 x 1024 x 3 = 3,932,160 bytes, the size of
    // the buffer. The default alignment of 4 could pad rows at other widths and write past its
    // end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, kShotWidth, kShotHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    benchmark::DoNotOptimize(pixels.data());
  }
}

void BM_WriteFileBaseline(benchmark::State& state) {
  const std::vector<unsigned char> bytes(static_cast<std::size_t>(kShotWidth) * kShotHeight * 3 + 54, 7);
  const std::string path = g_dir->file("plain.bin");
  // Opening and closing are inside the timed loop, so the figure covers truncating the file and
  // flushing it to the system as well as the write.
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) state.SkipWithError("write failed");
    if (f) std::fclose(f);
  }
}

void Screenshot(benchmark::State& state, const std::string& filename) {
  for (auto _ : state) {
    CParametersMap in, out;
    in.SetString("filename", filename);
    // The pixel array is required in the reply for both file names, so the BMP run differs from
    // the "nosave" run by the file work.
    if (!g_shotView->Command("screenshot", in, out) || !out.GetArray("rgb")) state.SkipWithError("screenshot failed");
    std::string error;
    if (out.GetString("error", &error)) state.SkipWithError(error.c_str());
  }
}
void BM_ScreenshotNosave(benchmark::State& state) { Screenshot(state, "nosave"); }
void BM_ScreenshotBmp(benchmark::State& state) { Screenshot(state, g_dir->file("shot.bmp")); }

void BM_DrawBigMeshBaseline(benchmark::State& state) {
  C3DView* view = g_pickView->view;
  for (auto _ : state) {
    view->EnsureInitialized();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    view->GetScene()->Render();
    // Nothing is read back here, so without waiting for GL to finish the loop might time little
    // more than queuing the commands.
    glFinish();
  }
}

void BM_FindClickedActorBigMesh(benchmark::State& state) {
  C3DView* view = g_pickView->view;
  // The pixel is the centre of the 640 x 480 view. Checking the result keeps a miss, which could
  // be much cheaper, from being reported as a pick.
  for (auto _ : state)
    if (view->FindClickedActor(320, 240) != g_bigMesh) state.SkipWithError("the mesh was not picked");
}

void BM_FindClickedActorBackground(benchmark::State& state) {
  C3DView* view = g_pickView->view;
  for (auto _ : state)
    if (view->FindClickedActor(2, 2) != nullptr) state.SkipWithError("the background picked an actor");
}

void BM_UnProjectBigMesh(benchmark::State& state) {
  C3DView* view = g_pickView->view;
  double x, y, z;
  for (auto _ : state)
    if (!view->UnProject(320, 240, &x, &y, &z)) state.SkipWithError("no point under the pixel");
}

// Benchmarks run in the order they are registered, and a ratio is printed only if the baseline's
// time is already stored. Keep each baseline above the rows that use it, and BM_WriteFileBaseline
// above BM_ScreenshotBmp.
BENCHMARK(BM_DrawAndReadBaseline)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ScreenshotNosave)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_WriteFileBaseline)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ScreenshotBmp)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DrawBigMeshBaseline)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FindClickedActorBigMesh)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FindClickedActorBackground)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_UnProjectBigMesh)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// ---- the real server over TCP

struct Remote {
  // Declared before client, so it is destroyed after it and the connection closes before the
  // server object goes.
  kelvane::test::ServerProcess server;
  kelvane::test::KelvaneTestClient client;
  int window = -1;
  bool ready = false;
  Remote() {
    kelvane::test::ServerOptions options;
    options.testCommands = true;
    options.workingDir = g_dir->path();
    if (!server.Start(options) || !client.Connect(server.Port())) return;
    kelvane::test::Reply reply;
    // Sent with -1 because no window is known yet; the id received in window addresses the later
    // exchanges.
    if (!client.Exchange(-1, "get_num_windows", "", &reply, &window)) return;
    // The block ends with a NUL byte. It is appended as a one-character string because a "\0"
    // literal would be taken as empty and add nothing.
    const std::string size = "width = " + std::to_string(kShotWidth) + "\nheight = " + std::to_string(kShotHeight) +
                             "\n" + std::string(1, '\0');
    ready = client.Exchange(window, "set_size", size, &reply) && reply.status == 1;
  }
};
std::unique_ptr<Remote> g_remote;
// Starts the server on first use, so a run filtered to the in-process benchmarks does not launch
// it. A failed start is kept too, and later callers see ready as false instead of trying again.
Remote& R() {
  if (!g_remote) g_remote = std::make_unique<Remote>();
  return *g_remote;
}

void Exchange(benchmark::State& state, const std::string& command, const std::string& block) {
  // Fetched before the timed loop so that starting the server and sizing its window stay out of
  // the figures.
  Remote& r = R();
  if (!r.ready) {
    state.SkipWithError("the server did not start");
    return;
  }
  for (auto _ : state) {
    kelvane::test::Reply reply;
    if (!r.client.Exchange(r.window, command, block, &reply) || reply.status != 1 || reply.Has("error"))
      state.SkipWithError("exchange failed");
  }
}
std::string Quoted(const std::string& name, const std::string& value) {
  return name + " = '" + value + "'\n" + std::string(1, '\0');
}
void BM_TcpEchoSameSizeBaseline(benchmark::State& state) {
  Exchange(state, "test_echo", Quoted("fill", std::to_string(kShotWidth * kShotHeight * 3)));
}
void BM_TcpScreenshotNosave(benchmark::State& state) { Exchange(state, "screenshot", Quoted("filename", "nosave")); }
void BM_TcpScreenshotBmp(benchmark::State& state) {
  Exchange(state, "screenshot", Quoted("filename", g_dir->file("tcp.bmp")));
}

BENCHMARK(BM_TcpEchoSameSizeBaseline)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TcpScreenshotNosave)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TcpScreenshotBmp)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Prints each measurement as a ratio to the baseline it is paired with.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    static const std::map<std::string, std::string> kBaselineOf = {
        {"BM_ScreenshotNosave", "BM_DrawAndReadBaseline"},
        {"BM_ScreenshotBmp", "BM_ScreenshotNosave"},
        {"BM_FindClickedActorBigMesh", "BM_DrawBigMeshBaseline"},
        {"BM_FindClickedActorBackground", "BM_DrawBigMeshBaseline"},
        {"BM_UnProjectBigMesh", "BM_DrawBigMeshBaseline"},
        {"BM_TcpScreenshotNosave", "BM_TcpEchoSameSizeBaseline"},
        {"BM_TcpScreenshotBmp", "BM_TcpEchoSameSizeBaseline"},
    };
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      // Settings such as the minimum time are appended to the name after a slash, so the part
      // before it is the key. With no slash, find gives npos and the whole name is kept.
      const std::string name = r.benchmark_name().substr(0, r.benchmark_name().find('/'));
      // Stored before the lookup because a run can be both a measurement and a baseline, as
      // BM_ScreenshotNosave is for BM_ScreenshotBmp.
      m_times[name] = r.GetAdjustedRealTime();
      const auto base = kBaselineOf.find(name);
      if (base == kBaselineOf.end() || !m_times.count(base->second)) continue;
      GetOutputStream() << "  " << name << " = " << r.GetAdjustedRealTime() / m_times[base->second] << " x "
                        << base->second;
      // The lookup above has already made sure that the "nosave" time is present. With 12 ms for
      // the BMP and 8 ms for "nosave", the line shows 1.5 x and says the file adds 4 ms. The "ms"
      // label holds because these benchmarks are registered in milliseconds.
      if (name == "BM_ScreenshotBmp" && m_times.count("BM_WriteFileBaseline"))
        GetOutputStream() << " (the file adds " << r.GetAdjustedRealTime() - m_times["BM_ScreenshotNosave"]
                          << " ms; a plain write of its bytes takes " << m_times["BM_WriteFileBaseline"] << " ms)";
      GetOutputStream() << "\n";
    }
  }

 private:
  // Kept across calls, since results arrive in separate ReportRuns calls as benchmarks finish.
  std::map<std::string, double> m_times;
};

}  // namespace

int main(int argc, char** argv) {
  // Takes the benchmark flags out of argv before the toolkit receives it.
  benchmark::Initialize(&argc, argv);
  // Must come before wxEntryStart, which uses an application object already set. The toolkit then
  // owns it and deletes it during cleanup.
  wxApp::SetInstance(new BenchApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "cannot start the toolkit (run under scripts/with-xvfb)\n");
    return 1;
  }
  int status = 0;
  if (SetUpViews()) {
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } else {
    std::fprintf(stderr, "cannot set up the views\n");
    status = 1;
  }
  g_remote.reset();
  g_shotView.reset();
  g_pickView.reset();
  // Lets pending deletions of the frames run while the toolkit still exists.
  wxYield();
  benchmark::Shutdown();
  wxTheApp->OnExit();
  wxEntryCleanup();
  // Last, because the server had this directory as its working directory and the screenshots were
  // written into it.
  g_dir.reset();
  return status;
}
