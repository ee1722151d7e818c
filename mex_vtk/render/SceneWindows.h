// orvistane's table of windows, free of the host: each window shows a mesh
// in a VTK window run by a thread of its own. The host's thread adds windows,
// recolours and ends them; it never touches a running window's pipeline:
// requests go through the window's mailbox (under its mutex, with a wake-up
// pipe) and the window's thread applies and renders them. The window's
// thread prints only to standard error.
#pragma once

#include <vtkSmartPointer.h>

#include <pthread.h>

#include <memory>
#include <mutex>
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

class SceneWindows {
 public:
  static constexpr int kMaxWindows = 32;

  SceneWindows() = default;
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

  // A new window entry for `mesh` (its node and face counts); its number.
  // Throws mex::Error when the table is full.
  int Add(vtkSmartPointer<vtkPolyData> mesh, int nodes, int faces);
  // Colours for window `number`: applied at once before its thread starts,
  // else handed to its thread; nothing for a window that has closed.
  void Recolor(int number, ColorRequest colors);
  // Starts the thread of window `number` (titled "Kelvane %02d"); the code
  // pthread_create returned, 0 on success.
  int Start(int number);
  // Asks the thread of window `number` to close its window and waits for it;
  // each thread is waited for once.
  void End(int number);
  // Ends every window's thread.
  void CloseAll();

 private:
  struct Window {
    Window(int number, vtkSmartPointer<vtkPolyData> mesh, int nodes, int faces);
    ~Window();
    const int number;
    const int nodes;
    const int faces;
    vtkSmartPointer<vtkPolyData> mesh;  // the thread's once it runs
    pthread_t thread{};
    bool started = false;
    bool joined = false;
    int wake[2] = {-1, -1};  // a pipe: the host's thread writes, the window's reads

    std::mutex mutex;  // guards the mailbox and `closed`
    std::vector<ColorRequest> pending;
    bool quit = false;
    bool closed = false;
  };

  static void* ThreadMain(void* window);
  static void Post(Window& w);

  std::vector<std::unique_ptr<Window>> m_windows;
};

}  // namespace kelvane::mexvtk
