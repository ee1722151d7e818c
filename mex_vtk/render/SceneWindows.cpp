/*
 * Runs each mesh window on a pthread of its own, which the host's thread steers through a
 * mutex-guarded mailbox and a pipe. A window is added, may be coloured while it is still idle, and
 * is then started; from there its mesh belongs to its thread, and later colours or the request to
 * close travel as mailbox entry plus wake-up byte. The thread reports its end through a flag and a
 * condition variable, on which the closing calls wait before they join or detach it. Table and
 * thread share ownership of the window's state, so either may go first.
 */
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
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

namespace kelvane::mexvtk {

void AttachColors(vtkPolyData* mesh, const ColorRequest& colors) {
  auto scalars = vtkSmartPointer<vtkUnsignedCharArray>::New();
  scalars->SetName("aCellScalar");
  scalars->SetNumberOfComponents(4);
  // Whole 4-byte colours only: 10 bytes give 2 tuples, and 8 bytes are copied.
  const vtkIdType k = static_cast<vtkIdType>(colors.rgba.size() / 4);
  scalars->SetNumberOfTuples(k);
  std::memcpy(scalars->GetPointer(0), colors.rgba.data(), static_cast<std::size_t>(4 * k));
  if (colors.cells) {
    // By default a VTK mapper prefers point scalars to cell scalars, so old node colours would
    // hide new face colours if they stayed.
    mesh->GetPointData()->SetScalars(nullptr);
    mesh->GetCellData()->SetScalars(scalars);
  } else {
    mesh->GetCellData()->SetScalars(nullptr);
    mesh->GetPointData()->SetScalars(scalars);
  }
  mesh->Modified();
}

bool WindowMailbox::Take(std::vector<ColorRequest>& colors) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The caller reuses its vector, so the swap puts the previous batch into m_pending; without the
  // clear those colours would be applied again.
  colors.swap(m_pending);
  m_pending.clear();
  return !m_quit;
}

bool WindowMailbox::QuitAsked() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_quit;
}

void ShowMesh(int number, vtkSmartPointer<vtkPolyData> mesh, WindowMailbox& mailbox) {
  char title[32];
  std::snprintf(title, sizeof title, "Kelvane %02d", number);
  MeshWindowStyle style;
  style.title = title;
  style.shiny = true;
  style.onRender = [number] { std::fprintf(stderr, "%d\n", number); };
  // A window asked to close while it waits for another's set-up never opens.
  MeshWindow window(mesh, style, [&mailbox] { return mailbox.QuitAsked(); });
  std::vector<ColorRequest> requests;
  window.Run(mailbox.WakeFd(), [&] {
    // A request to close wins: colours taken in the same call are dropped unrendered.
    if (!mailbox.Take(requests)) return false;
    // A wake-up can find nothing, since a request may be taken after it was queued but before its
    // byte was written.
    if (requests.empty()) return true;
    // Requests are applied in order and rendered once, so three queued recolourings cost one
    // render.
    for (const ColorRequest& r : requests) AttachColors(window.Mesh(), r);
    window.Render();
    return true;
  });
}

SceneWindows::Window::Window(int n, vtkSmartPointer<vtkPolyData> m, int nn, int nf)
    : number(n), nodes(nn), faces(nf), mesh(std::move(m)) {}

SceneWindows::Window::~Window() {
  // Runs when the last share goes, so neither side can lose the pipe while using it; -1 marks an
  // end that was never opened.
  for (int fd : mailbox.m_wake)
    if (fd >= 0) close(fd);
}

SceneWindows::SceneWindows(WindowBody body, std::chrono::milliseconds closeWait)
    : m_body(std::move(body)), m_closeWait(closeWait) {}

SceneWindows::~SceneWindows() { CloseAll(); }

bool SceneWindows::Closed(int number) const {
  Window& w = *m_windows.at(static_cast<std::size_t>(number));
  if (!w.started) return true;
  std::lock_guard<std::mutex> lock(w.mailbox.m_mutex);
  return w.closed;
}

int SceneWindows::Add(vtkSmartPointer<vtkPolyData> mesh, int nodes, int faces) {
  if (Full())
    throw mex::Error("No more windows: at most %d are opened until orvistane is cleared", kMaxWindows);
  // Entries are never removed, so a window's number stays its index: with 3 entries the next is
  // number 3.
  const int number = static_cast<int>(m_windows.size());
  auto w = std::make_shared<Window>(number, std::move(mesh), nodes, faces);
  w->body = m_body;
  w->reports = m_reports;
  m_windows.push_back(std::move(w));
  return number;
}

void SceneWindows::Recolor(int number, ColorRequest colors) {
  Window& w = *m_windows.at(static_cast<std::size_t>(number));
  if (!w.started) {
    if (w.mesh) AttachColors(w.mesh, colors);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(w.mailbox.m_mutex);
    // ThreadMain sets closed and empties the queue under this same mutex, so no request can be
    // queued behind a finished thread.
    if (w.closed) return;
    w.mailbox.m_pending.push_back(std::move(colors));
  }
  Post(w);
}

void SceneWindows::Post(Window& w) {
  const char byte = 1;
  // A full pipe already holds a wake-up; the window's thread reads the mailbox whole.
  if (write(w.mailbox.m_wake[1], &byte, 1) < 0) {
  }
}

int SceneWindows::Start(int number) {
  const std::shared_ptr<Window>& shared = m_windows.at(static_cast<std::size_t>(number));
  Window& w = *shared;
  if (w.started) return 0;
  auto closeUnstarted = [&w](int code) {
    std::lock_guard<std::mutex> lock(w.mailbox.m_mutex);
    // The entry keeps its number and its place in the table, but with started false the closing
    // calls pass it over.
    w.closed = true;
    w.waited = true;
    return code;
  };
  if (pipe(w.mailbox.m_wake) != 0) return closeUnstarted(errno);
  for (int fd : w.mailbox.m_wake) {
    // Non-blocking at both ends: the host never stalls on a full pipe, and the reader can drain
    // until nothing is left.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  // The thread's own share of its window, handed over through the argument.
  auto handed = std::make_unique<std::shared_ptr<Window>>(shared);
  // The host's signals (Ctrl-C) stay with the host's thread.
  sigset_t all, old;
  sigfillset(&all);
  // A new thread inherits its creator's signal mask, so everything is blocked just around
  // pthread_create and the host's mask restored after it.
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const int code = pthread_create(&w.thread, nullptr, &SceneWindows::ThreadMain, handed.get());
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (code != 0) return closeUnstarted(code);
  // From here the thread deletes the argument; had the creation failed, the unique_ptr would have
  // freed it.
  handed.release();
  w.started = true;
  return 0;
}

void* SceneWindows::ThreadMain(void* arg) {
  std::shared_ptr<Window> shared;
  shared.swap(*static_cast<std::shared_ptr<Window>*>(arg));
  delete static_cast<std::shared_ptr<Window>*>(arg);
  Window& w = *shared;
  // Stays null after a normal end and after Abandoned, so neither leaves a report.
  const char* failure = nullptr;
  std::string reason;
  try {
    // The mesh is this thread's from now on, and goes with its window.
    vtkSmartPointer<vtkPolyData> mesh = std::move(w.mesh);
    w.body(w.number, std::move(mesh), w.mailbox);
  } catch (const MeshWindow::Abandoned&) {
  } catch (const std::bad_alloc&) {
    failure = mex::kOutOfMemoryText;
  } catch (const std::exception& e) {
    // The exception's text goes with it: keep a copy, when there is memory for one.
    failure = "an unknown failure";
    try {
      reason = e.what();
      // reason is declared outside the try, so this pointer outlives the exception; if the copy
      // fails, the fixed text stays.
      failure = reason.c_str();
    } catch (...) {
    }
  } catch (...) {
    failure = "an unknown failure";
  }
  if (failure) {
    std::fprintf(stderr, "orvistane: window %d could not be shown: %s\n", w.number, failure);
    try {
      char head[48];
      std::snprintf(head, sizeof head, "window %d could not be shown: ", w.number);
      std::string text = head;
      text += failure;
      std::lock_guard<std::mutex> lock(w.reports->mutex);
      w.reports->texts.push_back(std::move(text));
    } catch (...) {
      // Out of memory even for the report: standard error has it.
    }
  }
  {
    std::lock_guard<std::mutex> lock(w.mailbox.m_mutex);
    w.closed = true;
    w.mailbox.m_pending.clear();
  }
  // Notifying after the unlock is sound because this thread's own share still keeps the window
  // alive.
  w.ended.notify_all();
  return nullptr;
}

void SceneWindows::AskToClose(Window& w) {
  {
    std::lock_guard<std::mutex> lock(w.mailbox.m_mutex);
    w.mailbox.m_quit = true;
  }
  Post(w);
}

bool SceneWindows::WaitFor(Window& w, std::chrono::steady_clock::time_point deadline, bool leave) {
  bool closed = false;
  {
    std::unique_lock<std::mutex> lock(w.mailbox.m_mutex);
    // The predicate is tested before the deadline matters, so a thread that has already ended is
    // recognised even when the deadline has passed.
    closed = w.ended.wait_until(lock, deadline, [&w] { return w.closed; });
  }
  if (closed) {
    pthread_join(w.thread, nullptr);  // it has done its work: returns at once
  } else if (leave) {
    pthread_detach(w.thread);  // left: it ends on its own, and frees what it shares
    w.left = true;
  } else {
    return false;
  }
  w.waited = true;
  return closed;
}

bool SceneWindows::End(int number) {
  Window& w = *m_windows.at(static_cast<std::size_t>(number));
  // A thread may be joined or detached only once, hence the test of waited; the result is true
  // even for a thread left earlier.
  if (!w.started || w.waited) return true;
  AskToClose(w);
  return WaitFor(w, std::chrono::steady_clock::now() + m_closeWait);
}

std::vector<int> SceneWindows::CloseAll() {
  AskAllToClose();
  return WaitForAll(m_closeWait, true);
}

void SceneWindows::AskAllToClose() {
  // Every thread is asked first, so that the windows close side by side.
  for (auto& w : m_windows)
    if (w->started && !w->waited) AskToClose(*w);
}

std::vector<int> SceneWindows::WaitForAll(std::chrono::milliseconds wait, bool leave) {
  // One deadline serves all windows: with 5000 ms, three slow ones take about 5 s together, not
  // 15.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::vector<int> running;
  for (auto& w : m_windows)
    if (w->started && !w->waited && !WaitFor(*w, deadline, leave)) running.push_back(w->number);
  return running;
}

bool SceneWindows::AnyRunning() {
  bool running = false;
  for (auto& w : m_windows) {
    if (!w->started) continue;
    bool closed = false;
    {
      std::lock_guard<std::mutex> lock(w->mailbox.m_mutex);
      closed = w->closed;
    }
    // A detached thread has waited set but counts as running until it sets closed; after that
    // there is nothing to join.
    if (!closed)
      running = true;
    else if (!w->waited)
      WaitFor(*w, std::chrono::steady_clock::now());  // ended: joined at once
  }
  return running;
}

std::vector<std::string> SceneWindows::TakeReports() {
  std::vector<std::string> texts;
  std::lock_guard<std::mutex> lock(m_reports->mutex);
  texts.swap(m_reports->texts);
  return texts;
}

}  // namespace kelvane::mexvtk
