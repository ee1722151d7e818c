#include "SceneWindows.h"

#include "MeshWindow.h"
#include "MexError.h"

#include <vtkCellData.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

namespace kelvane::mexvtk {

void AttachColors(vtkPolyData* mesh, const ColorRequest& colors) {
  auto scalars = vtkSmartPointer<vtkUnsignedCharArray>::New();
  scalars->SetName("aCellScalar");
  scalars->SetNumberOfComponents(4);
  const vtkIdType k = static_cast<vtkIdType>(colors.rgba.size() / 4);
  scalars->SetNumberOfTuples(k);
  std::memcpy(scalars->GetPointer(0), colors.rgba.data(), static_cast<std::size_t>(4 * k));
  if (colors.cells) {
    mesh->GetPointData()->SetScalars(nullptr);
    mesh->GetCellData()->SetScalars(scalars);
  } else {
    mesh->GetCellData()->SetScalars(nullptr);
    mesh->GetPointData()->SetScalars(scalars);
  }
  mesh->Modified();
}

SceneWindows::Window::Window(int n, vtkSmartPointer<vtkPolyData> m, int nn, int nf)
    : number(n), nodes(nn), faces(nf), mesh(std::move(m)) {}

SceneWindows::Window::~Window() {
  for (int fd : wake)
    if (fd >= 0) close(fd);
}

SceneWindows::~SceneWindows() { CloseAll(); }

int SceneWindows::Add(vtkSmartPointer<vtkPolyData> mesh, int nodes, int faces) {
  if (Full())
    throw mex::Error("No more windows: at most %d are opened until orvistane is cleared", kMaxWindows);
  const int number = static_cast<int>(m_windows.size());
  m_windows.push_back(std::make_unique<Window>(number, std::move(mesh), nodes, faces));
  return number;
}

void SceneWindows::Recolor(int number, ColorRequest colors) {
  Window& w = *m_windows.at(static_cast<std::size_t>(number));
  if (!w.started) {
    AttachColors(w.mesh, colors);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    if (w.closed) return;
    w.pending.push_back(std::move(colors));
  }
  Post(w);
}

void SceneWindows::Post(Window& w) {
  const char byte = 1;
  // A full pipe already holds a wake-up; the window's thread reads the mailbox whole.
  if (write(w.wake[1], &byte, 1) < 0) {
  }
}

int SceneWindows::Start(int number) {
  Window& w = *m_windows.at(static_cast<std::size_t>(number));
  if (w.started) return 0;
  if (pipe(w.wake) != 0) return errno;
  for (int fd : w.wake) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  // The host's signals (Ctrl-C) stay with the host's thread.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const int code = pthread_create(&w.thread, nullptr, &SceneWindows::ThreadMain, &w);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (code != 0) {
    std::lock_guard<std::mutex> lock(w.mutex);
    w.closed = true;
    return code;
  }
  w.started = true;
  return 0;
}

void* SceneWindows::ThreadMain(void* arg) {
  Window& w = *static_cast<Window*>(arg);
  try {
    char title[32];
    std::snprintf(title, sizeof title, "Kelvane %02d", w.number);
    MeshWindowStyle style;
    style.title = title;
    style.shiny = true;
    const int number = w.number;
    style.onRender = [number] { std::fprintf(stderr, "%d\n", number); };
    // The mesh is this thread's from now on, and goes with its window.
    const vtkSmartPointer<vtkPolyData> mesh = std::move(w.mesh);
    MeshWindow window(mesh, style);
    window.Run(w.wake[0], [&w, &window] {
      std::vector<ColorRequest> requests;
      bool quit = false;
      {
        std::lock_guard<std::mutex> lock(w.mutex);
        requests.swap(w.pending);
        quit = w.quit;
      }
      if (quit) return false;
      if (requests.empty()) return true;
      for (const ColorRequest& r : requests) AttachColors(window.Mesh(), r);
      window.Render();
      return true;
    });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvistane: window %d: %s\n", w.number, e.what());
  }
  std::lock_guard<std::mutex> lock(w.mutex);
  w.closed = true;
  w.pending.clear();
  return nullptr;
}

void SceneWindows::End(int number) {
  Window& w = *m_windows.at(static_cast<std::size_t>(number));
  if (!w.started || w.joined) return;
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    w.quit = true;
  }
  Post(w);
  pthread_join(w.thread, nullptr);
  w.joined = true;
}

void SceneWindows::CloseAll() {
  // Every thread is asked first, so that the windows close side by side.
  for (auto& w : m_windows) {
    if (!w->started || w->joined) continue;
    {
      std::lock_guard<std::mutex> lock(w->mutex);
      w->quit = true;
    }
    Post(*w);
  }
  for (auto& w : m_windows) End(w->number);
}

}  // namespace kelvane::mexvtk
