/*
 * Turns one view's mouse and key events into camera motion, actor motion, selection and region
 * edits. A press picks an actor and settles the selection and the arrow axis; each motion event
 * then applies the step since the last stored position, and a release ends the arrow drag and
 * sorts the triangles. In draw and fill mode dragging is suspended and a press on a mesh edits the
 * region instead. Mouse handlers call MakeCurrent before they use the scene, since that call may
 * be what builds it.
 */
#include "CViewInteraction.h"

#include "CActor.h"
#include "CCamera.h"
#include "CCursor.h"
#include "CMesh.h"
#include "CPolyDataBuffer.h"
#include "CScene.h"
#include "CText.h"
#include "ROI.h"
#include "ROIMeshLookup.h"
#include "CTransformArrow.h"
#include "ViewGestures.h"

#include <wx/window.h>

namespace {

constexpr int kFirstArrowID = 2;
constexpr int kLastArrowID = 4;

const char* const kUnknownKeyInteractive = "Unknown key- Hit 'd' to enter draw mode.";

// The id range matters as much as the class: OnMouseDown subtracts 1 from the id to get the axis,
// which must come out as 1 to 3.
bool IsArrow(const CActor* actor) {
  return actor && actor->IsClass(CTransformArrow::pszClassName) && actor->GetID() >= kFirstArrowID &&
         actor->GetID() <= kLastArrowID;
}

}  // namespace

CViewInteraction::CViewInteraction(Host& host) : m_Host(host) {}

// Defined here, where ROI is a complete type, because the unique_ptr member needs that to delete
// it.
CViewInteraction::~CViewInteraction() = default;

// One list for binding and unbinding, so that the two never disagree.
template <typename Binder>
void CViewInteraction::ForEachBinding(Binder&& bind) {
  bind(wxEVT_MOTION, &CViewInteraction::OnMouseMove);
  bind(wxEVT_LEFT_DOWN, &CViewInteraction::OnMouseDown);
  bind(wxEVT_RIGHT_DOWN, &CViewInteraction::OnMouseDown);
  bind(wxEVT_MIDDLE_DOWN, &CViewInteraction::OnMouseDown);
  bind(wxEVT_LEFT_UP, &CViewInteraction::OnMouseUp);
  bind(wxEVT_RIGHT_UP, &CViewInteraction::OnMouseUp);
  bind(wxEVT_MIDDLE_UP, &CViewInteraction::OnMouseUp);
  bind(wxEVT_LEFT_DCLICK, &CViewInteraction::OnLeftDoubleClick);
  bind(wxEVT_RIGHT_DCLICK, &CViewInteraction::OnRightDoubleClick);
  bind(wxEVT_MOUSEWHEEL, &CViewInteraction::OnMouseWheel);
  bind(wxEVT_KEY_DOWN, &CViewInteraction::OnKeyDown);
  bind(wxEVT_KEY_UP, &CViewInteraction::OnKeyUp);
}

void CViewInteraction::Attach(wxWindow* canvas) {
  // The lambda is generic because mouse and key entries have different event and handler types.
  ForEachBinding([this, canvas](const auto& type, auto handler) { canvas->Bind(type, handler, this); });
}

void CViewInteraction::Detach(wxWindow* canvas) {
  // Unbind removes a binding only when event type, handler and object all match those given to
  // Bind.
  ForEachBinding([this, canvas](const auto& type, auto handler) { canvas->Unbind(type, handler, this); });
}

// Null means either that nothing is selected or that the selected actor is gone; the stored id,
// negative or not, tells the two apart.
CActor* CViewInteraction::GetActiveActor() const {
  if (m_iActiveActorID < 0) return nullptr;
  CScene* scene = m_Host.GetScene();
  return scene ? scene->GetActor(m_iActiveActorID) : nullptr;
}

wxSize CViewInteraction::ViewSize() const {
  // A window without area still divides safely.
  const wxSize size = m_Host.GetViewSize();
  return wxSize(size.x > 0 ? size.x : 1, size.y > 0 ? size.y : 1);
}

void CViewInteraction::StorePosition(const wxMouseEvent& event) {
  m_iLastMouseX = event.GetX();
  m_iLastMouseY = event.GetY();
}

// Drags pass false and leave the sorting to OnMouseUp, so it is not repeated for each motion
// event.
void CViewInteraction::UpdateBufferTransform(bool sort) {
  CScene* scene = m_Host.GetScene();
  CPolyDataBuffer* buffer = scene ? scene->GetBuffer() : nullptr;
  if (!buffer) return;
  buffer->UpdateTransform();
  if (sort) buffer->SortTriangles();
}

bool CViewInteraction::SwitchMode(int mode) {
  // Indexed by mode, so the rows must keep the order of the Mode enum; the range check below
  // protects the lookup.
  static const struct {
    wxStockCursor pointer;
    const char* log;
  } kModes[] = {
      {wxCURSOR_ARROW, "\nEntering interactive mode."},
      {wxCURSOR_PENCIL, "\nEntering draw mode- click to add points."},
      {wxCURSOR_CROSS, "\nEntering fill mode- click in region to fill."},
  };
  if (mode < ModeInteractive || mode > ModeFill) return false;
  m_iMode = mode;
  m_Host.SetPointer(kModes[mode].pointer);
  m_Host.Log(kModes[mode].log);
  return true;
}

void CViewInteraction::OnActorSelectionChange(CActor* actor) {
  const int id = actor ? actor->GetID() : -1;
  if (id == m_iActiveActorID && GetActiveActor() == actor) return;
  // Stored before the arrows are moved, because MoveArrowToActiveActorOrigin finds the actor
  // through this id.
  m_iActiveActorID = id;
  CScene* scene = m_Host.GetScene();
  if (actor) MoveArrowToActiveActorOrigin();
  for (int axis = 0; axis < 3 && scene; ++axis)
    if (CTransformArrow* arrow = scene->GetArrow(axis)) arrow->Show(actor != nullptr);
}

// The arrows hold copies of the origin and flag, so this has to run again after each change of the
// selected actor's position.
void CViewInteraction::MoveArrowToActiveActorOrigin() {
  CScene* scene = m_Host.GetScene();
  CActor* active = GetActiveActor();
  if (!scene || !active) return;
  for (int axis = 0; axis < 3; ++axis) {
    if (CTransformArrow* arrow = scene->GetArrow(axis)) {
      arrow->SetOrigin(active->GetOrigin());
      arrow->SetCameraSpace(active->IsCameraSpace());
    }
  }
}

void CViewInteraction::OnMouseDown(wxMouseEvent& event) {
  // Stored ahead of any return, so that the first drag step is measured from the press and the
  // view does not jump.
  StorePosition(event);
  if (!m_Host.MakeCurrent() || !m_Host.GetScene()) return;
  const int x = event.GetX(), y = event.GetY();
  CActor* clicked = m_Host.FindClickedActor(x, y);
  CActor* active = GetActiveActor();
  if (active == nullptr && m_iActiveActorID >= 0) {
    // The selected actor was removed by a client: nothing is selected any more.
    OnActorSelectionChange(nullptr);
  }
  // Pressing on the selected actor again, or on empty space with nothing selected, leaves
  // selection and axis as they are.
  if (clicked != active) {
    if (!clicked) {
      m_iArrowAxis = 0;
      OnActorSelectionChange(nullptr);
      m_Host.Repaint();
      return;
    }
    // An arrow is not selected itself: the current actor stays selected and becomes what the drag
    // moves.
    if (IsArrow(clicked)) {
      m_iArrowAxis = clicked->GetID() - 1;  // arrows 2, 3, 4 are the axes 1, 2, 3
    } else {
      m_iArrowAxis = 0;
      OnActorSelectionChange(clicked);
    }
  }
  // Any of the three buttons gets here, and the press that selects a mesh also edits the region on
  // it.
  if (m_iMode != ModeInteractive && clicked && clicked->IsClass(CMesh::pszClassName)) ClickRegion(clicked, x, y);
  m_Host.Repaint();
}

void CViewInteraction::ClickRegion(CActor* meshActor, int x, int y) {
  CScene* scene = m_Host.GetScene();
  CCamera* camera = scene ? scene->GetCamera() : nullptr;
  // The cast relies on the caller having checked the class.
  auto* mesh = static_cast<CMesh*>(meshActor);
  CVector p;
  // Without a point under the pixel the click has no place on the mesh.
  if (!camera || !m_Host.UnProject(x, y, &p.x, &p.y, &p.z)) return;
  // UnProject answers in eye coordinates, while the vertex search takes a point in the mesh's own
  // frame, so the camera's rotation and the mesh's placement are undone first.
  const CVector local =
      kelvane::EyeToActorLocal(p, camera->GetRotation(), mesh->GetRotation(), mesh->GetOrigin());
  const int vertex = mesh->FindClosestVertex(local);
  if (vertex != -1 && m_iMode == ModeFill) {
    // A region is filled only from a click on the mesh it belongs to; a click on another mesh is
    // answered as if there were no region.
    if (m_pROI && m_pROI->GetActorID() == mesh->GetID()) {
      m_Host.SetPointer(wxCURSOR_WAIT);
      const int added = m_pROI->fill(vertex);
      m_Host.Log(wxString::Format("Flood-filled ROI with %d vertices (%d total boundary points).", added,
                                  m_pROI->GetPointCount()));
    } else {
      m_Host.Log("No ROI to fill!");
    }
    // Fill mode lasts for one click that finds a vertex, whether or not anything was filled. The
    // switch also replaces the wait pointer.
    SwitchMode(ModeInteractive);
  } else if (vertex != -1 && m_iMode == ModeDraw) {
    if (!m_pROI) {
      m_pROI = std::make_unique<ROI>(kelvane::SceneMeshLookup(scene), mesh->GetID());
    } else if (m_pROI->GetActorID() != mesh->GetID()) {
      m_Host.Log("WARNING: beginning new ROI on another actor.");
      m_pROI->setActor(mesh->GetID());  // empties the region first: the old mesh gets its colours back
    }
    m_pROI->addConnectedPoint(vertex);
  }
  // Logged even when no vertex was found (-1). The coordinates are those of the eye frame, not the
  // mesh's.
  m_Host.Log(wxString::Format("ROI point: [%0.1f, %0.1f, %0.1f] (vertex = %d)", p.x, p.y, p.z, vertex));
}

void CViewInteraction::OnMouseMove(wxMouseEvent& event) {
  if (!m_Host.MakeCurrent() || !m_Host.GetScene()) {
    // Keeps up with the pointer while nothing can be drawn, so the first working step does not
    // include the distance missed.
    StorePosition(event);
    return;
  }
  bool changed = false;
  if (m_iMode == ModeInteractive) {
    // Ctrl goes before a grabbed arrow. If the arrow's actor has vanished, the drag does nothing
    // rather than turning the camera.
    if (event.ControlDown()) {
      changed = OnMouseMoveTransformActor(event);
    } else if (m_iArrowAxis != 0) {
      if (GetActiveActor()) changed = OnMouseMoveTransformArrow(event);
    } else {
      changed = OnMouseMoveTransformCamera(event);
    }
  }
  // Must follow the transform steps, which subtract the old position: from x = 100 to 107 they see
  // dx = 7.
  StorePosition(event);
  if (changed) {
    UpdateBufferTransform(false);
    m_Host.Repaint();
  }
}

bool CViewInteraction::OnMouseMoveTransformCamera(wxMouseEvent& event) {
  CScene* scene = m_Host.GetScene();
  CCamera* camera = scene ? scene->GetCamera() : nullptr;
  if (!camera) return false;
  const wxSize size = ViewSize();
  const int dx = event.GetX() - m_iLastMouseX;
  const int dy = event.GetY() - m_iLastMouseY;
  // Tested first, because with both buttons down the plain left and right cases would match as
  // well.
  if ((event.LeftIsDown() && event.RightIsDown()) || event.MiddleIsDown()) {
    // The pan is a fraction of the window: 50 pixels in a width of 500 give 0.1.
    camera->Move(static_cast<double>(dx) / size.x, static_cast<double>(dy) / size.y);
    camera->UpdateProjection();
    return true;
  }
  if (event.LeftIsDown()) {
    // Multiplying from the left turns about the view's axes rather than the scene's. The vertical
    // turn then builds on the rotation just stored.
    if (dx != 0) camera->SetRotation(kelvane::RotationAboutY(kelvane::DragAngle(dx, size.x)) * camera->GetRotation());
    if (dy != 0) camera->SetRotation(kelvane::RotationAboutX(kelvane::DragAngle(dy, size.y)) * camera->GetRotation());
    return true;
  }
  if (event.RightIsDown()) {
    if (dy != 0) {
      camera->Zoom(kelvane::DragZoomFactor(dy));
      camera->UpdateProjection();
    }
    if (dx != 0) camera->SetRotation(kelvane::RotationAboutZ(-kelvane::DragAngle(dx, size.x)) * camera->GetRotation());
    return true;
  }
  return false;
}

bool CViewInteraction::OnMouseMoveTransformArrow(wxMouseEvent& event) {
  CScene* scene = m_Host.GetScene();
  CCamera* camera = scene ? scene->GetCamera() : nullptr;
  CActor* active = GetActiveActor();
  const int dy = event.GetY() - m_iLastMouseY;
  if (m_iArrowAxis < 1 || m_iArrowAxis > 3 || !active || !camera || dy == 0) return false;
  const wxSize size = ViewSize();
  if (event.LeftIsDown()) {
    double v[3] = {0, 0, 0};
    // Window y grows downwards, hence the minus. Dragging up 30 pixels (dy = -30) in a view 300
    // high with a frustum height of 2 moves the actor +0.2 along the axis.
    v[m_iArrowAxis - 1] = -(static_cast<double>(dy) / size.y) * camera->GetFrustumHeight();
    active->Move(CVector(v[0], v[1], v[2]));
    MoveArrowToActiveActorOrigin();
    return true;
  }
  if (event.RightIsDown()) {
    const double angle = kelvane::DragAngle(dy, size.y);
    CMatrix3x3 turn;
    switch (m_iArrowAxis) {
      case 1: turn = kelvane::RotationAboutX(-angle); break;
      case 2: turn = kelvane::RotationAboutY(angle); break;
      // Only axis 3 is left here, as the check at the top lets nothing but 1 to 3 through.
      default: turn = kelvane::RotationAboutZ(-angle); break;
    }
    // The turn leaves the actor's origin in place, so the arrows need no update, unlike after a
    // move.
    active->SetRotation(turn * active->GetRotation());
    return true;
  }
  return false;
}

bool CViewInteraction::OnMouseMoveTransformActor(wxMouseEvent& event) {
  CScene* scene = m_Host.GetScene();
  CCamera* camera = scene ? scene->GetCamera() : nullptr;
  CActor* active = GetActiveActor();
  if (!active || !camera || (!event.LeftIsDown() && !event.RightIsDown())) return false;
  const wxSize size = ViewSize();
  const int dx = event.GetX() - m_iLastMouseX;
  const int dy = event.GetY() - m_iLastMouseY;
  const bool cameraSpace = active->IsCameraSpace();
  // The inverse of the camera's rotation carries directions of the view into the world, so the
  // actor follows the pointer however the camera is turned.
  const CMatrix3x3 toWorld = kelvane::InverseRotation(camera->GetRotation());
  if (event.LeftIsDown()) {
    const double s = camera->GetPixelSize();
    const CVector w(dx * s, -dy * s, 0);
    // A camera-space actor already has the view's axes, so its step is not rotated. CText::Move
    // then converts it to view heights.
    active->Move(cameraSpace ? w : toWorld * w);
  } else {
    if (dx != 0) {
      const CVector up = cameraSpace ? CVector(0, 1, 0) : toWorld * CVector(0, 1, 0);
      active->SetRotation(kelvane::RotationAboutAxis(up, kelvane::DragAngle(dx, size.x)) * active->GetRotation());
    }
    if (dy != 0) {
      // Both turns are measured against the width.
      const CVector right = cameraSpace ? CVector(1, 0, 0) : toWorld * CVector(1, 0, 0);
      active->SetRotation(kelvane::RotationAboutAxis(right, kelvane::DragAngle(dy, size.x)) * active->GetRotation());
    }
  }
  MoveArrowToActiveActorOrigin();
  return true;
}

void CViewInteraction::OnMouseUp(wxMouseEvent&) {
  if (!m_Host.MakeCurrent()) return;
  // Releasing any button ends the arrow drag, even if another is still held.
  m_iArrowAxis = 0;
  CScene* scene = m_Host.GetScene();
  // Makes up for the sorting that was left out while dragging.
  if (scene && scene->GetBuffer()) scene->GetBuffer()->SortTriangles();
  m_Host.Repaint();
}

void CViewInteraction::OnMouseWheel(wxMouseEvent& event) {
  if (!m_Host.MakeCurrent()) return;
  CScene* scene = m_Host.GetScene();
  CCamera* camera = scene ? scene->GetCamera() : nullptr;
  if (!camera) return;
  camera->Zoom(kelvane::WheelZoomFactor(event.GetWheelRotation()));
  camera->UpdateProjection();
  m_Host.Repaint();
}

void CViewInteraction::OnRightDoubleClick(wxMouseEvent&) {
  if (!m_Host.MakeCurrent()) return;
  CScene* scene = m_Host.GetScene();
  CCamera* camera = scene ? scene->GetCamera() : nullptr;
  if (!camera) return;
  camera->SetOrigin(CVector(0, 0, 0));
  camera->SetRotation(CMatrix3x3::Identity());
  camera->UpdateProjection();
  // The view jumps here instead of being dragged, so the triangles are sorted at once.
  UpdateBufferTransform(true);
  m_Host.Repaint();
}

void CViewInteraction::OnLeftDoubleClick(wxMouseEvent& event) {
  if (!m_Host.MakeCurrent()) return;
  CScene* scene = m_Host.GetScene();
  CCursor* cursor = scene ? scene->GetCursor() : nullptr;
  CCamera* camera = scene ? scene->GetCamera() : nullptr;
  if (!cursor || !camera) return;
  const int x = event.GetX(), y = event.GetY();
  CActor* clicked = m_Host.FindClickedActor(x, y);
  // Texts and arrows count as empty space: the cursor drops its actor but keeps its position.
  if (!clicked || clicked->IsClass(CText::pszClassName) || clicked->IsClass(CTransformArrow::pszClassName)) {
    cursor->OnSelectActor(nullptr);
    m_Host.Repaint();
    return;
  }
  CVector p;
  // With no point under the pixel, both the cursor's position and its actor stay as they were.
  if (!m_Host.UnProject(x, y, &p.x, &p.y, &p.z)) return;
  // The picked point is in eye coordinates; undoing the camera's rotation gives the origin the
  // cursor is set to.
  cursor->SetOrigin(kelvane::InverseRotation(camera->GetRotation()) * p);
  cursor->OnSelectActor(clicked);
  m_Host.Repaint();
}

void CViewInteraction::OnKeyDown(wxKeyEvent& event) {
  const int code = event.GetKeyCode();
  if (code == 0) return;
  // Called before the key is handled, so every path below still passes the event on.
  event.Skip();
  if (m_iMode == ModeInteractive) {
    if (code == kKeyDraw) {
      SwitchMode(ModeDraw);
    } else {
      m_Host.Log(kUnknownKeyInteractive);
    }
    return;
  }
  switch (code) {
    case kKeyDraw:
      // Leaves fill mode as well as draw mode. The region is kept and can be continued after
      // returning to draw mode.
      SwitchMode(ModeInteractive);
      break;
    case kKeyClose:
      if (m_pROI) {
        m_Host.Log("Closing current ROI.");
        m_pROI->connectCurToFirst();
        m_Host.Repaint();
      } else {
        m_Host.Log("No ROI to close!");
      }
      break;
    case kKeyFill:
      if (m_iMode == ModeFill) {
        SwitchMode(ModeDraw);
      } else if (m_pROI) {
        SwitchMode(ModeFill);
      } else {
        m_Host.Log("No ROI to fill!");
      }
      break;
    case kKeyUndo:
      if (m_pROI) {
        m_Host.Log("Removing last point.");
        m_pROI->removeLastSegment();
        m_Host.Repaint();
      } else {
        m_Host.Log("No ROI to undo!");
      }
      break;
    case kKeyDelete:
      if (m_pROI) {
        m_Host.Log("Deleting current ROI.");
        m_pROI.reset();  // gives every vertex its colour back
        // Filling needs a region, and it has just been deleted.
        if (m_iMode == ModeFill) SwitchMode(ModeDraw);
        m_Host.Repaint();
      } else {
        m_Host.Log("No ROI to delete!");
      }
      break;
    default:
      m_Host.Log("\nUnknown key. In draw mode, hot keys are:");
      m_Host.Log("d: toddle draw mode\nu: undo last point");
      m_Host.Log("c: close ROI\nf:fill ROI\ndelete: remove all ROI points\n");
      break;
  }
}

void CViewInteraction::OnKeyUp(wxKeyEvent& event) { event.Skip(); }
