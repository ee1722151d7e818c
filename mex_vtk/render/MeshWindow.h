// One VTK window showing a poly data, with an event loop of its own: the
// window's X events are read from its own display connection and handed to
// its interactor until the window is closed. VTK's own loop (Start()) is not
// used: VTK 9's X interactor keeps one unsynchronised process-wide set of
// interactors and its loop serves them all, other threads' windows included.
#pragma once

#include <vtkSmartPointer.h>

#include <functional>
#include <memory>
#include <string>

class vtkActor;
class vtkPolyData;
class vtkPolyDataMapper;
class vtkRenderWindow;
class vtkRenderer;
class vtkXRenderWindowInteractor;
struct _XDisplay;

namespace kelvane::mexvtk {

struct MeshWindowStyle {
  std::string title;
  int width = 500;
  int height = 500;
  // orvistane's look: Phong shading (ambient 0.1, diffuse 0.3, specular 0.5,
  // power 40), coincident topology resolved, trackball camera.
  bool shiny = false;
  // Colour by the mesh's scalars (when it has any).
  bool scalarVisibility = true;
  // Called at the start of every render, on the window's thread.
  std::function<void()> onRender;
};

class MeshWindow {
 public:
  // Thrown by the constructor when `giveUp` said so before the window began.
  struct Abandoned {};

  // Builds the pipeline, renders once and readies the interactor, holding
  // RenderMutex(); while another window holds it, `giveUp` (when given) is
  // asked now and then whether to stop waiting (Abandoned). The display must
  // be available (DisplayAvailable()). Throws mex::Error when the process
  // lacks the memory for a window (WindowMemory.h) or VTK cannot make one.
  MeshWindow(vtkPolyData* mesh, const MeshWindowStyle& style, const std::function<bool()>& giveUp = {});
  // Closes the window and releases the pipeline, holding RenderMutex().
  ~MeshWindow();
  MeshWindow(const MeshWindow&) = delete;
  MeshWindow& operator=(const MeshWindow&) = delete;

  // Serves the window's events until the user closes it, or until `onWake`
  // returns false; `onWake` runs whenever `wakeFd` (-1: none) is readable,
  // after the caller's bytes there have been read.
  void Run(int wakeFd = -1, const std::function<bool()>& onWake = {});
  void Render();

  vtkPolyData* Mesh() const;
  vtkPolyDataMapper* Mapper() const;

 private:
  void Build(const MeshWindowStyle& style);
  // Releases the pipeline (what there is of it), the display excepted.
  void Teardown();

  struct DisplayCloser {
    void operator()(_XDisplay* display) const;
  };
  // This window's own connection; declared first, so that it closes last.
  std::unique_ptr<_XDisplay, DisplayCloser> m_display;
  vtkSmartPointer<vtkPolyData> m_mesh;
  vtkSmartPointer<vtkPolyDataMapper> m_mapper;
  vtkSmartPointer<vtkActor> m_actor;
  vtkSmartPointer<vtkRenderer> m_renderer;
  vtkSmartPointer<vtkRenderWindow> m_window;
  vtkSmartPointer<vtkXRenderWindowInteractor> m_interactor;
  std::function<void()> m_onRender;
  bool m_closeRequested = false;
};

}  // namespace kelvane::mexvtk
