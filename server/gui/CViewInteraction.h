// How a user works with a 3-D view by mouse and keyboard: selecting actors,
// turning, panning and zooming the camera, moving and turning the selected
// actor with the transform arrows or with Ctrl held, placing the 3-D cursor,
// and drawing, closing, undoing, filling and deleting a region of interest in
// the draw and fill modes. Mode changes and region edits are logged.
//
// The view hands its canvas to Attach, which binds the mouse and key events
// to the handlers below; everything else the interaction needs from the view
// (GL context, picking, unprojection, the log) goes through Host. The region
// of interest belongs to the interaction, which alone creates, edits and
// deletes it; the view reads it for "get_cur_roi". It refers to its mesh by
// id in the view's scene, so the interaction must go before the scene.
#pragma once

#include <wx/cursor.h>
#include <wx/event.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include <memory>

class CActor;
class ROI;
class CScene;
class wxWindow;

class CViewInteraction {
 public:
  enum Mode { ModeInteractive = 0, ModeDraw = 1, ModeFill = 2 };

  // The key codes with a meaning in the draw and fill modes.
  static constexpr int kKeyDraw = 'D';
  static constexpr int kKeyClose = 'C';
  static constexpr int kKeyFill = 'F';
  static constexpr int kKeyUndo = 'U';
  static constexpr int kKeyDelete = WXK_DELETE;  // 127

  class Host {
   public:
    virtual ~Host() = default;
    // Makes the view's GL context current (building GL state and the scene
    // if need be); false when the view cannot draw yet.
    virtual bool MakeCurrent() = 0;
    virtual CScene* GetScene() = 0;
    virtual wxSize GetViewSize() const = 0;  // client size in pixels
    virtual CActor* FindClickedActor(int x, int y) = 0;
    // The point under pixel (x, y) in eye coordinates; false when there is none.
    virtual bool UnProject(int x, int y, double* ox, double* oy, double* oz) = 0;
    virtual void Log(const wxString& text) = 0;  // one line of the console's log
    virtual void Repaint() = 0;
    virtual void SetPointer(wxStockCursor shape) = 0;

  };

  explicit CViewInteraction(Host& host);
  ~CViewInteraction();
  CViewInteraction(const CViewInteraction&) = delete;
  CViewInteraction& operator=(const CViewInteraction&) = delete;

  // Binds the mouse and key events of `canvas` to this object's handlers; the
  // object must outlive the binding (the view owns both).
  void Attach(wxWindow* canvas);
  // Undoes Attach.
  void Detach(wxWindow* canvas);

  void OnMouseDown(wxMouseEvent& event);
  void OnMouseUp(wxMouseEvent& event);
  void OnMouseMove(wxMouseEvent& event);
  void OnMouseWheel(wxMouseEvent& event);
  void OnLeftDoubleClick(wxMouseEvent& event);
  void OnRightDoubleClick(wxMouseEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnKeyUp(wxKeyEvent& event);

  // One motion step each; true when the view must be brought up to date.
  bool OnMouseMoveTransformCamera(wxMouseEvent& event);
  bool OnMouseMoveTransformArrow(wxMouseEvent& event);
  bool OnMouseMoveTransformActor(wxMouseEvent& event);

  // 0 interactive, 1 draw, 2 fill: sets the pointer and logs the change.
  // False, nothing changed, for any other value.
  bool SwitchMode(int mode);
  // Selects an actor (null: none): the arrows follow it and are shown, or hidden.
  void OnActorSelectionChange(CActor* actor);
  // The arrows take the selected actor's origin and camera-space flag.
  void MoveArrowToActiveActorOrigin();

  int GetMode() const { return m_iMode; }
  // The selected actor, looked up by id: an actor that a client removed is
  // never used through the selection.
  CActor* GetActiveActor() const;
  int GetActiveActorID() const { return m_iActiveActorID; }
  int GetArrowAxis() const { return m_iArrowAxis; }
  int GetLastMouseX() const { return m_iLastMouseX; }
  int GetLastMouseY() const { return m_iLastMouseY; }
  // The region of interest; null while there is none.
  ROI* GetROI() const { return m_pROI.get(); }

 private:
  template <typename Binder>
  void ForEachBinding(Binder&& bind);
  void StorePosition(const wxMouseEvent& event);
  void ClickRegion(CActor* mesh, int x, int y);
  void UpdateBufferTransform(bool sort);
  wxSize ViewSize() const;

  Host& m_Host;
  int m_iMode = ModeInteractive;
  int m_iLastMouseX = 0;
  int m_iLastMouseY = 0;
  int m_iActiveActorID = -1;  // -1: none
  int m_iArrowAxis = 0;       // 0 none, 1 x, 2 y, 3 z
  std::unique_ptr<ROI> m_pROI;
};
