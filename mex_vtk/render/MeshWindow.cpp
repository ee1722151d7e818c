#include "MeshWindow.h"

#include "MexError.h"
#include "WindowMemory.h"
#include "XDisplay.h"

#include <vtkActor.h>
#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkInteractorStyleTrackballCamera.h>
#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkXRenderWindowInteractor.h>

#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

// Render windows and interactor styles come from object factories that a
// program registers: the CMake build through vtk_module_autoinit, any other
// build (kelvane_build_mex) here.
#ifndef vtkRenderingCore_AUTOINIT_INCLUDE
#include <vtkAutoInit.h>
VTK_MODULE_INIT(vtkRenderingOpenGL2);
VTK_MODULE_INIT(vtkInteractionStyle);
#endif

namespace kelvane::mexvtk {

namespace {

// Waiting for events wakes up this often even when nothing arrives, so that
// an event that Xlib queued while rendering is never left waiting.
constexpr int kPollMilliseconds = 100;

void CallOnRender(vtkObject*, unsigned long, void* clientData, void*) {
  auto* f = static_cast<std::function<void()>*>(clientData);
  if (*f) (*f)();
}

void RequestClose(vtkObject*, unsigned long, void* clientData, void*) { *static_cast<bool*>(clientData) = true; }

// Reads what is waiting on a non-blocking wake-up descriptor.
void Drain(int fd) {
  char buffer[64];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

MeshWindow::MeshWindow(vtkPolyData* mesh, const MeshWindowStyle& style, const std::function<bool()>& giveUp)
    : m_mesh(mesh), m_onRender(style.onRender) {
  std::unique_lock<std::timed_mutex> lock;
  if (!LockRender(lock, giveUp)) throw Abandoned{};
  // Set-ups take turns under the lock, so what this one maps is its own
  // (give or take the renders of windows already open).
  const std::string refusal = WindowMemory::Refusal(AddressSpaceHeadroom());
  if (!refusal.empty()) throw mex::Error::verbatim(refusal);
  const std::size_t before = AddressSpaceInUse();
  try {
    Build(style);
  } catch (...) {
    // Undone here, under the lock, not by the members' destructors after it.
    try {
      Teardown();
      m_display.reset();
    } catch (...) {
    }
    throw;
  }
  const std::size_t after = AddressSpaceInUse();
  if (after > before) WindowMemory::Record(after - before);
}

void MeshWindow::Build(const MeshWindowStyle& style) {
  m_mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  m_actor = vtkSmartPointer<vtkActor>::New();
  m_renderer = vtkSmartPointer<vtkRenderer>::New();
  m_window = vtkSmartPointer<vtkRenderWindow>::New();
  m_interactor = vtkSmartPointer<vtkXRenderWindowInteractor>::New();
  if (!m_mapper || !m_actor || !m_renderer || !m_window || !m_interactor)
    throw mex::Error("VTK could not create a render window");
  // The window's display connection is ours. Left to VTK, the interactor
  // opens it at the first render and nobody closes it (the window does not
  // own it): the window would stay on screen after its pipeline is gone.
  m_display.reset(XOpenDisplay(nullptr));
  if (!m_display) throw mex::Error::verbatim(kNoDisplayText);
  m_window->SetDisplayId(m_display.get());

  if (style.shiny) vtkMapper::SetResolveCoincidentTopology(VTK_RESOLVE_POLYGON_OFFSET);
  m_mapper->SetInputData(m_mesh);
  m_mapper->SetScalarVisibility(style.scalarVisibility);
  m_actor->SetMapper(m_mapper);
  if (style.shiny) {
    vtkProperty* p = m_actor->GetProperty();
    p->SetInterpolationToPhong();
    p->SetAmbient(0.1);
    p->SetDiffuse(0.3);
    p->SetSpecular(0.5);
    p->SetSpecularPower(40);
  }
  m_renderer->AddActor(m_actor);
  m_renderer->SetBackground(1, 1, 1);
  m_window->AddRenderer(m_renderer);
  m_window->SetSize(style.width, style.height);
  m_window->SetWindowName(style.title.c_str());
  m_interactor->SetRenderWindow(m_window);
  if (style.shiny) {
    vtkNew<vtkInteractorStyleTrackballCamera> trackball;
    m_interactor->SetInteractorStyle(trackball);
  }

  vtkNew<vtkCallbackCommand> onRender;
  onRender->SetCallback(CallOnRender);
  onRender->SetClientData(&m_onRender);
  m_window->AddObserver(vtkCommand::StartEvent, onRender);
  // Closing the window (WM_DELETE_WINDOW) ends this window's loop alone.
  vtkNew<vtkCallbackCommand> onExit;
  onExit->SetCallback(RequestClose);
  onExit->SetClientData(&m_closeRequested);
  m_interactor->AddObserver(vtkCommand::ExitEvent, onExit);

  m_window->Render();  // initialises the interactor too
  m_interactor->Initialize();
}

MeshWindow::~MeshWindow() {
  std::lock_guard<std::timed_mutex> lock(RenderMutex());
  // Nothing may leave a destructor: a window's teardown that fails (out of
  // memory) leaves what remains to the smart pointers.
  try {
    Teardown();
    m_display.reset();
  } catch (...) {
  }
}

void MeshWindow::Teardown() {
  if (m_window) m_window->RemoveAllObservers();
  if (m_interactor) {
    m_interactor->RemoveAllObservers();
    // The interactor goes while the window's display is still open.
    m_interactor->SetRenderWindow(nullptr);
    m_interactor = nullptr;
  }
  if (m_window) m_window->Finalize();
  m_window = nullptr;
  m_renderer = nullptr;
  m_actor = nullptr;
  m_mapper = nullptr;
  m_mesh = nullptr;
}

void MeshWindow::DisplayCloser::operator()(_XDisplay* display) const { XCloseDisplay(display); }

void MeshWindow::Run(int wakeFd, const std::function<bool()>& onWake) {
  Display* display = m_display.get();
  const int xfd = ConnectionNumber(display);
  while (!m_closeRequested && !m_interactor->GetDone()) {
    while (!m_closeRequested && XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      m_interactor->DispatchEvent(&event);
    }
    if (m_closeRequested) break;
    pollfd fds[2] = {{xfd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int ready = poll(fds, wakeFd >= 0 ? 2 : 1, kPollMilliseconds);
    if (ready < 0 && errno != EINTR) break;
    if (wakeFd >= 0 && (fds[1].revents & POLLIN)) {
      Drain(wakeFd);
      if (onWake && !onWake()) break;
    }
  }
}

void MeshWindow::Render() { m_window->Render(); }

vtkPolyData* MeshWindow::Mesh() const { return m_mesh; }

vtkPolyDataMapper* MeshWindow::Mapper() const { return m_mapper; }

}  // namespace kelvane::mexvtk
