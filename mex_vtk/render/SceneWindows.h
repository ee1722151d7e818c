// orvistane's table of windows, free of the host: each window shows a mesh
// in a VTK window run by a thread of its own. The host's thread adds windows,
// recolours and ends them; it never touches a running window's pipeline:
// requests go through the window's mailbox (under its mutex, with a wake-up
// pipe) and the window's thread applies and renders them.
//
// Nothing a window's thread throws leaves it: a window that cannot open or
// render is closed, and its failure is kept for the host's thread to show
// (TakeReports) besides being printed to standard error, the only output a
// window's thread has. Closing waits a bounded time for a window's thread; a
// thread that does not end by then is left to finish on its own (it owns
// what it uses), so that the caller is never blocked.
#pragma once

#include <vtkSmartPointer.h>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class vtkPolyData;

namespace kelvane::mexvtk {

// Colours for a mesh: 4 x K bytes (R, G, B, A a column), one column a cell
// (face) or a point (node).
struct ColorRequest {
  std::vector<unsigned char> rgba;
  bool cells = false;
};

// Attaches the colours to the mesh as a 4-component array "aCellScalar", as
// cell or point scalars; the other kind is dropped, so the latest colours show.
void AttachColors(vtkPolyData* mesh, const ColorRequest& colors);

// What the host's thread asks of a running window.
class WindowMailbox {
 public:
  // Readable whenever something was posted (non-blocking; the reader drains it).
  int WakeFd() const { return m_wake[0]; }
  // The colours posted since the last call, in order; false once the window
  // is asked to close.
  bool Take(std::vector<ColorRequest>& colors);
  bool QuitAsked();

 private:
  friend class SceneWindows;
  std::mutex m_mutex;  // guards the fields below
  std::vector<ColorRequest> m_pending;
  bool m_quit = false;
  int m_wake[2] = {-1, -1};  // a pipe: the host's thread writes, the window's reads
};

// A window's thread's work: shows window `number` with `mesh` and serves the
// mailbox until it is asked to close or the user closes the window. What it
// throws is the window's failure.
using WindowBody = std::function<void(int number, vtkSmartPointer<vtkPolyData> mesh, WindowMailbox& mailbox)>;

// orvistane's window: a 500 x 500 MeshWindow titled "Kelvane %02d", shiny,
// printing its number to standard error at every render, recoloured from the
// mailbox.
void ShowMesh(int number, vtkSmartPointer<vtkPolyData> mesh, WindowMailbox& mailbox);

class SceneWindows {
 public:
  static constexpr int kMaxWindows = 32;
  // How long closing waits for windows' threads.
  static constexpr std::chrono::milliseconds kCloseWait{5000};

  explicit SceneWindows(WindowBody body = ShowMesh, std::chrono::milliseconds closeWait = kCloseWait);
  ~SceneWindows();  // CloseAll()
  SceneWindows(const SceneWindows&) = delete;
  SceneWindows& operator=(const SceneWindows&) = delete;

  // Number of the most recent window; -1 before the first.
  int Current() const { return static_cast<int>(m_windows.size()) - 1; }
  // True once kMaxWindows windows have been made: no further one is.
  bool Full() const { return m_windows.size() >= static_cast<std::size_t>(kMaxWindows); }
  int Nodes(int number) const { return m_windows.at(static_cast<std::size_t>(number))->nodes; }
  int Faces(int number) const { return m_windows.at(static_cast<std::size_t>(number))->faces; }
  pthread_t Thread(int number) const { return m_windows.at(static_cast<std::size_t>(number))->thread; }
  // False while window `number`'s thread runs (a thread that was left too);
  // true before it starts and once it has ended.
  bool Closed(int number) const;

  // A new window entry for `mesh` (its node and face counts); its number.
  // Throws mex::Error when the table is full.
  int Add(vtkSmartPointer<vtkPolyData> mesh, int nodes, int faces);
  // Colours for window `number`: applied at once before its thread starts,
  // else handed to its thread; nothing for a window that has closed.
  void Recolor(int number, ColorRequest colors);
  // Starts the thread of window `number`; the code pthread_create (or pipe)
  // returned, 0 on success.
  int Start(int number);
  // Asks the thread of window `number` to close its window and waits for it
  // at most the close wait. False when it did not end in time: it is left
  // to end on its own and is not waited for again.
  bool End(int number);
  // Asks every window's thread to close, then waits for them until one close
  // wait has passed; the numbers of those left running.
  std::vector<int> CloseAll();
  // The same in steps, for the exit hook: AskAllToClose, then WaitForAll
  // once or more. WaitForAll waits until `wait` has passed for the threads
  // asked to close and returns the numbers of those still running; with
  // `leave` they are left to end on their own (not waited for again),
  // without it they are waited for again by the next call.
  void AskAllToClose();
  std::vector<int> WaitForAll(std::chrono::milliseconds wait, bool leave);
  // Whether a window's thread still runs (this module's code): one that was
  // started and has not ended, or was left. Threads that have ended are
  // joined on the way.
  bool AnyRunning();
  // The failures windows' threads reported since the last call, in order,
  // e.g. "window 3 could not be shown: <reason>".
  std::vector<std::string> TakeReports();

 private:
  struct Reports {
    std::mutex mutex;
    std::vector<std::string> texts;
  };
  // Shared by the table and the window's thread: a thread that is left
  // keeps it alive.
  struct Window {
    Window(int number, vtkSmartPointer<vtkPolyData> mesh, int nodes, int faces);
    ~Window();
    const int number;
    const int nodes;
    const int faces;
    vtkSmartPointer<vtkPolyData> mesh;  // the thread's once it runs
    WindowBody body;
    std::shared_ptr<Reports> reports;
    pthread_t thread{};
    bool started = false;
    bool waited = false;  // joined, or left; the host's thread's alone
    bool left = false;    // detached while it still ran; the host's thread's alone

    WindowMailbox mailbox;
    std::condition_variable ended;  // with mailbox.m_mutex
    bool closed = false;            // under mailbox.m_mutex
  };

  static void* ThreadMain(void* window);
  static void Post(Window& w);
  static void AskToClose(Window& w);
  // Waits until `deadline` for w's thread; joins it when it ended, else
  // leaves it when `leave` (else it stays to be waited for).
  static bool WaitFor(Window& w, std::chrono::steady_clock::time_point deadline, bool leave = true);

  WindowBody m_body;
  std::chrono::milliseconds m_closeWait;
  std::shared_ptr<Reports> m_reports = std::make_shared<Reports>();
  std::vector<std::shared_ptr<Window>> m_windows;
};

}  // namespace kelvane::mexvtk
