/*
 * Drives the mouse and key handling of a 3D view with made-up events and checks what it does to
 * the camera, the actors, the region of interest and the log. The events mostly go straight to the
 * handlers, with a fake host between the interaction and a real scene, so a test decides which
 * actor a click hits and which point lies under it. Gestures work on the difference from the last
 * mouse position, so the order of press, move and release matters. Mode 0 is interactive, 1 draws
 * and 2 fills, and the last tests go through the canvas and the real host.
 */
#include "CCursor.h"
#include "CMesh.h"
#include "CPolyLine.h"
#include "CTransformArrow.h"
#include "CViewInteraction.h"
#include "CViewInteractionHost.h"
#include "ROI.h"
#include "GuiTestSupport.h"
#include "ViewGestures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using kelvane::kTwoPi;
using kelvane::test::MakeArray;
using kelvane::test::ViewWindow;

// The view as the interaction sees it: a real scene and GL context, with
// picking and unprojection scripted and the log recorded.
class FakeHost : public CViewInteraction::Host {
 public:
  // Only a reference is kept, so the window must outlive the host.
  explicit FakeHost(ViewWindow& w) : window(w) {}
  bool MakeCurrent() override { return window.view()->EnsureInitialized(); }
  CScene* GetScene() override { return window.scene(); }
  wxSize GetViewSize() const override { return size; }
  // The pixel is ignored: a test sets clicked beforehand, and it stays in force for later events
  // until it is changed.
  CActor* FindClickedActor(int, int) override { return clicked; }
  bool UnProject(int, int, double* x, double* y, double* z) override {
    // On failure the outputs are left untouched.
    if (!unprojects) return false;
    *x = point.x;
    *y = point.y;
    *z = point.z;
    return true;
  }
  void Log(const wxString& text) override { log.push_back(text.ToStdString()); }
  void Repaint() override { ++repaints; }
  void SetPointer(wxStockCursor shape) override { pointers.push_back(shape); }

  ViewWindow& window;
  // Deliberately unlike the 200 x 200 window of the fixture, and wider than high: an angle or a
  // pan worked out from the wrong size or the wrong side gives a wrong number.
  wxSize size{400, 200};
  CActor* clicked = nullptr;
  bool unprojects = true;
  // In eye coordinates, that is, after the camera rotation. Tests with a turned camera therefore
  // multiply by the view first.
  CVector point;
  std::vector<std::string> log;
  std::vector<wxStockCursor> pointers;
  int repaints = 0;
};

// Bit flags, so that one int can hold several buttons and the Ctrl key, as in Left | Ctrl.
enum Buttons { None = 0, Left = 1, Middle = 2, Right = 4, Ctrl = 8 };

// The event type and the held buttons are separate: a motion event carries its buttons only
// through these flags.
wxMouseEvent Mouse(wxEventType type, int x, int y, int buttons = None) {
  wxMouseEvent e(type);
  e.SetPosition(wxPoint(x, y));
  e.SetLeftDown(buttons & Left);
  e.SetMiddleDown(buttons & Middle);
  e.SetRightDown(buttons & Right);
  e.SetControlDown(buttons & Ctrl);
  return e;
}

void ExpectNear(const CMatrix3x3& a, const CMatrix3x3& b, double tolerance = 1e-9) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "index " << i;
}
void ExpectNear(const CVector& a, const CVector& b, double tolerance = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

class ViewInteractionTest : public ::testing::Test {
 protected:
  // Each object is built on the one before it, so the order is window, host, interaction. The
  // camera pointer is borrowed from the scene and is valid only as long as the window.
  void SetUp() override {
    window = std::make_unique<ViewWindow>(200, 200);
    ASSERT_TRUE(window->ready());
    host = std::make_unique<FakeHost>(*window);
    interaction = std::make_unique<CViewInteraction>(*host);
    camera = window->scene()->GetCamera();
  }
  void TearDown() override {
    // Taken down in reverse, since the interaction refers to the host and the host to the window.
    interaction.reset();
    host.reset();
    window.reset();
  }

  // A press at `from`, motion to `to` with the buttons held, no release.
  void Drag(wxPoint from, wxPoint to, int buttons) {
    // The type is wxEVT_LEFT_DOWN for right and middle drags too; the flags tell which buttons are
    // held. The press also sets the position from which the motion is measured.
    wxMouseEvent down = Mouse(wxEVT_LEFT_DOWN, from.x, from.y, buttons);
    interaction->OnMouseDown(down);
    wxMouseEvent move = Mouse(wxEVT_MOTION, to.x, to.y, buttons);
    interaction->OnMouseMove(move);
  }
  // Continues from the last position seen, so the distance of the gesture is `to` minus the point
  // of the previous event.
  void Move(wxPoint to, int buttons) {
    wxMouseEvent move = Mouse(wxEVT_MOTION, to.x, to.y, buttons);
    interaction->OnMouseMove(move);
  }
  void Up() {
    wxMouseEvent up = Mouse(wxEVT_LEFT_UP, 0, 0);
    interaction->OnMouseUp(up);
  }
  // A following Move is measured from x, y. The choice of actor outlasts the press, which matters
  // to tests that press again through Drag.
  void Press(CActor* actor, int x = 10, int y = 10) {
    host->clicked = actor;
    wxMouseEvent down = Mouse(wxEVT_LEFT_DOWN, x, y, Left);
    interaction->OnMouseDown(down);
  }
  // Returns whether the handler skipped the event, which in wxWidgets lets it travel on to further
  // handlers.
  bool Key(int code) {
    wxKeyEvent e(wxEVT_KEY_DOWN);
    e.m_keyCode = code;
    interaction->OnKeyDown(e);
    return e.GetSkipped();
  }
  CMesh* AddMesh(const CMatrix3x3& rotation = CMatrix3x3(), const CVector& origin = CVector()) {
    const int id = window->AddActor("mesh");
    auto* mesh = dynamic_cast<CMesh*>(window->scene()->GetActor(id));
    // The fatal ASSERT macros work only in functions returning void, so this one has to use
    // EXPECT.
    EXPECT_NE(mesh, nullptr);
    std::vector<MeshVertex> vertices(kMeshPoints.size());
    for (std::size_t i = 0; i < kMeshPoints.size(); ++i) {
      vertices[i].position[0] = kMeshPoints[i].x;
      vertices[i].position[1] = kMeshPoints[i].y;
      vertices[i].position[2] = kMeshPoints[i].z;
    }
    std::vector<MeshTriangle> triangles;
    // Neighbouring triangles share edges. Vertex 3 belongs to the second triangle only, so it has
    // no edge to vertex 0, and a path between them must pass through another vertex.
    for (const auto& t : {std::array<std::uint32_t, 3>{0, 1, 2}, {1, 3, 2}, {0, 2, 4}, {0, 4, 1}}) {
      MeshTriangle tri;
      for (int k = 0; k < 3; ++k) tri.v[k] = t[k];
      triangles.push_back(tri);
    }
    std::string error;
    EXPECT_TRUE(mesh->ReplaceMesh(std::move(vertices), std::move(triangles), &error)) << error;
    // The transform is set apart from the vertices, which stay in the mesh's own coordinates.
    mesh->SetRotation(rotation);
    mesh->SetOrigin(origin);
    return mesh;
  }
  CActor* AddLine() { return window->scene()->GetActor(window->AddActor("polyline")); }
  // A draw-mode click on a vertex of an untransformed mesh seen by an unturned camera.
  void ClickVertex(CMesh* mesh, int vertex) {
    // With no rotation and no origin in the way, the vertex position is also its eye position.
    host->point = kMeshPoints[vertex];
    Press(mesh);
  }
  // -1 means no region at all, while 0 is a region that exists but has been emptied.
  int RegionCount() const { return interaction->GetROI() ? interaction->GetROI()->GetPointCount() : -1; }

  // No two vertices are closer than 10 units, so the one nearest to a clicked point is never in
  // doubt.
  const std::vector<CVector> kMeshPoints = {{0, 0, 0}, {10, 0, 0}, {0, 20, 0}, {30, 5, 0}, {0, 0, 40}};
  std::unique_ptr<ViewWindow> window;
  std::unique_ptr<FakeHost> host;
  std::unique_ptr<CViewInteraction> interaction;
  CCamera* camera = nullptr;
};

// ---- keys and modes

TEST_F(ViewInteractionTest, KeyTableWithItsLogLines) {
  // Three entries, because the help is logged in three calls and the log is compared call by call.
  const std::vector<std::string> unknownInDraw = {"\nUnknown key. In draw mode, hot keys are:",
                                                  "d: toddle draw mode\nu: undo last point",
                                                  "c: close ROI\nf:fill ROI\ndelete: remove all ROI points\n"};
  const std::string unknownInteractive = "Unknown key- Hit 'd' to enter draw mode.";
  const std::string enterInteractive = "\nEntering interactive mode.";
  const std::string enterDraw = "\nEntering draw mode- click to add points.";
  const std::string enterFill = "\nEntering fill mode- click in region to fill.";
  // What the key did to the region: its entry count grew (close), shrank
  // (undo), the region went (delete), or nothing.
  enum Effect { Same, Grew, Shrank, Gone };
  struct Case {
    int mode;
    bool region;
    int key;
    std::vector<std::string> log;
    int modeAfter;
    Effect effect;
  };
  // In mode 0 only 'D' is known, whether or not there is a region. 'F' leads from draw to fill
  // only with a region, but from fill back to draw without one as well. Delete in fill mode also
  // returns to draw mode, as nothing is left to fill, and so logs two lines.
  const std::vector<Case> cases = {
      {0, false, 'D', {enterDraw}, 1, Same},
      {0, true, 'C', {unknownInteractive}, 0, Same},
      {0, true, 'F', {unknownInteractive}, 0, Same},
      {0, true, 'U', {unknownInteractive}, 0, Same},
      {0, true, WXK_DELETE, {unknownInteractive}, 0, Same},
      {0, false, WXK_CONTROL, {unknownInteractive}, 0, Same},
      {1, false, 'D', {enterInteractive}, 0, Same},
      {2, true, 'D', {enterInteractive}, 0, Same},
      {1, true, 'C', {"Closing current ROI."}, 1, Grew},
      {2, false, 'C', {"No ROI to close!"}, 2, Same},
      {1, true, 'F', {enterFill}, 2, Same},
      {1, false, 'F', {"No ROI to fill!"}, 1, Same},
      {2, true, 'F', {enterDraw}, 1, Same},
      {2, false, 'F', {enterDraw}, 1, Same},
      {1, true, 'U', {"Removing last point."}, 1, Shrank},
      {2, false, 'U', {"No ROI to undo!"}, 2, Same},
      {1, true, WXK_DELETE, {"Deleting current ROI."}, 1, Gone},
      {2, true, WXK_DELETE, {"Deleting current ROI.", enterDraw}, 1, Gone},
      {1, false, WXK_DELETE, {"No ROI to delete!"}, 1, Same},
      {1, false, 'X', unknownInDraw, 1, Same},
      {2, true, WXK_SHIFT, unknownInDraw, 2, Same},
  };
  CMesh* mesh = AddMesh();
  for (const Case& c : cases) {
    // A region of two clicks (vertices 0 and 3), or none.
    interaction->SwitchMode(1);
    // Done in draw mode, because Delete is an unknown key in interactive mode and would leave the
    // region of the previous case in place.
    if (interaction->GetROI()) Key(WXK_DELETE);
    if (c.region) {
      ClickVertex(mesh, 0);
      ClickVertex(mesh, 3);
    }
    // The mode under test is set after the clicks, which add points only in draw mode. Its own log
    // lines are cleared below, before the key is sent.
    ASSERT_TRUE(interaction->SwitchMode(c.mode));
    const int before = RegionCount();
    host->log.clear();
    EXPECT_TRUE(Key(c.key)) << "key events are passed on";
    EXPECT_EQ(host->log, c.log) << "mode " << c.mode << " key " << c.key;
    EXPECT_EQ(interaction->GetMode(), c.modeAfter) << "mode " << c.mode << " key " << c.key;
    const int after = RegionCount();
    switch (c.effect) {
      // Without a region this compares -1 with -1, so it also shows that the key created none.
      case Same: EXPECT_EQ(after, before) << "mode " << c.mode << " key " << c.key; break;
      case Grew: EXPECT_GT(after, before) << "mode " << c.mode << " key " << c.key; break;
      // Undo takes back the click on vertex 3 and must leave that on vertex 0, hence a count above
      // zero.
      case Shrank: EXPECT_LT(after, before) << "mode " << c.mode << " key " << c.key; EXPECT_GT(after, 0); break;
      case Gone: EXPECT_EQ(interaction->GetROI(), nullptr) << "mode " << c.mode << " key " << c.key; break;
    }
  }
}

TEST_F(ViewInteractionTest, UndoAndCloseOnAnEmptiedRegionOnlyLog) {
  CMesh* mesh = AddMesh();
  interaction->SwitchMode(1);
  ClickVertex(mesh, 1);
  // Undoing the only click empties the region but keeps the object, so the keys below do not log
  // that there is no region.
  Key('U');
  ASSERT_NE(interaction->GetROI(), nullptr);
  ASSERT_EQ(RegionCount(), 0);
  host->log.clear();
  const int repaints = host->repaints;
  Key('U');
  Key('C');
  EXPECT_EQ(host->log, (std::vector<std::string>{"Removing last point.", "Closing current ROI."}));
  EXPECT_EQ(RegionCount(), 0);
  // Both keys ask for a repaint although neither changed anything.
  EXPECT_EQ(host->repaints, repaints + 2);
}

TEST_F(ViewInteractionTest, KeyCodeZeroIsIgnoredAndKeyUpIsPassedOn) {
  host->log.clear();
  // Code 0 is the one key here that is not passed on: the handler returns without skipping the
  // event.
  EXPECT_FALSE(Key(0));
  EXPECT_TRUE(host->log.empty());
  wxKeyEvent up(wxEVT_KEY_UP);
  up.m_keyCode = 'D';
  // Only the press of 'D' switches modes; its release must not toggle a second time.
  interaction->OnKeyUp(up);
  EXPECT_TRUE(up.GetSkipped());
  EXPECT_EQ(interaction->GetMode(), 0);
}

TEST_F(ViewInteractionTest, SwitchModeSetsThePointerAndRefusesOtherModes) {
  const wxStockCursor pointers[] = {wxCURSOR_ARROW, wxCURSOR_PENCIL, wxCURSOR_CROSS};
  // The pointers are indexed by mode. Ending on 0 lets the refused calls below show that the mode
  // stays as it was.
  for (int mode : {1, 2, 0}) {
    EXPECT_TRUE(interaction->SwitchMode(mode));
    EXPECT_EQ(host->pointers.back(), pointers[mode]);
  }
  host->log.clear();
  EXPECT_FALSE(interaction->SwitchMode(3));
  EXPECT_FALSE(interaction->SwitchMode(-1));
  EXPECT_TRUE(host->log.empty());
  EXPECT_EQ(interaction->GetMode(), 0);
}

// ---- camera gestures

TEST_F(ViewInteractionTest, CameraGestureTable) {
  // A drag across the full width or height is a full turn, so 100 pixels of 400 across or 50 of
  // 200 down make a quarter.
  const int W = host->size.x, H = host->size.y;
  struct Case {
    const char* name;
    int buttons;
    int dx, dy;
    CMatrix3x3 rotation;
  };
  const std::vector<Case> turns = {
      {"full width to the right", Left, W, 0, kelvane::RotationAboutY(kTwoPi)},
      {"quarter width", Left, W / 4, 0, kelvane::RotationAboutY(kTwoPi / 4)},
      {"quarter height down", Left, 0, H / 4, kelvane::RotationAboutX(kTwoPi / 4)},
      {"both", Left, W / 8, -H / 8,
       kelvane::RotationAboutX(-kTwoPi / 8) * kelvane::RotationAboutY(kTwoPi / 8)},
      {"right drag sideways rolls", Right, W / 4, 0, kelvane::RotationAboutZ(-kTwoPi / 4)},
  };
  for (const Case& c : turns) {
    // Turns add up on the camera, so each case needs a fresh start.
    camera->SetRotation(CMatrix3x3());
    Drag(wxPoint(100, 100), wxPoint(100 + c.dx, 100 + c.dy), c.buttons);
    ExpectNear(camera->GetRotation(), c.rotation);
    Up();
    // A failure stays recorded for the whole test. Without stopping here, the cases after it would
    // be named as failing too.
    if (::testing::Test::HasFailure()) FAIL() << c.name;
  }
  ExpectNear(kelvane::RotationAboutY(kTwoPi), CMatrix3x3());  // a full turn is no turn
}

TEST_F(ViewInteractionTest, ZoomAndPan) {
  const int W = host->size.x, H = host->size.y;
  const double width = camera->GetFrustumWidth(), height = camera->GetFrustumHeight();
  Drag(wxPoint(50, 50), wxPoint(50, 60), Right);  // dy = 10: zoom by 0.95
  // Zooming divides the frustum, so a factor below 1 shows more of the scene. The float is widened
  // rather than written as 0.95, which is a slightly different number and would fail the
  // comparison.
  EXPECT_DOUBLE_EQ(camera->GetFrustumHeight(), height / static_cast<double>(0.95f));
  Up();

  struct Wheel {
    int rotation;
    float factor;
  };
  for (const Wheel& w : {Wheel{120, 1.15f}, Wheel{-120, 0.85f}}) {
    // Read anew for each step, as the zooms build on one another.
    const double before = camera->GetFrustumWidth();
    wxMouseEvent wheel = Mouse(wxEVT_MOUSEWHEEL, 0, 0);
    wheel.m_wheelRotation = w.rotation;
    interaction->OnMouseWheel(wheel);
    EXPECT_DOUBLE_EQ(camera->GetFrustumWidth(), before / static_cast<double>(w.factor)) << w.rotation;
  }

  // Left and right held together pan just like the middle button. The cast gives both list
  // elements the type int, which the braces need.
  for (int buttons : {static_cast<int>(Middle), Left | Right}) {
    camera->SetOrigin(CVector());
    const double fw = camera->GetFrustumWidth(), fh = camera->GetFrustumHeight();
    Drag(wxPoint(10, 10), wxPoint(50, 30), buttons);
    // The motion is 40 pixels right and 20 down, a tenth of the view each way. The camera goes the
    // opposite way: left by 0.1 of the frustum width and up by 0.1 of its height.
    ExpectNear(camera->GetOrigin(), CVector(-40.0 / W * fw, 20.0 / H * fh, 0));
    ExpectNear(camera->GetRotation(), CMatrix3x3());
    Up();
  }
  (void)width;
}

TEST_F(ViewInteractionTest, DrawAndFillModesMoveNothingButTheWheelStillZooms) {
  for (int mode : {1, 2}) {
    interaction->SwitchMode(mode);
    const CVector origin = camera->GetOrigin();
    Drag(wxPoint(10, 10), wxPoint(120, 80), Left);
    // In interactive mode this would pan and the drag before it would turn the camera. Here only
    // the last mouse position may change, to 150.
    Move(wxPoint(150, 90), Middle);
    ExpectNear(camera->GetRotation(), CMatrix3x3());
    EXPECT_EQ(camera->GetOrigin(), origin);
    EXPECT_EQ(interaction->GetLastMouseX(), 150);
    const double before = camera->GetFrustumWidth();
    wxMouseEvent wheel = Mouse(wxEVT_MOUSEWHEEL, 0, 0);
    wheel.m_wheelRotation = 120;
    interaction->OnMouseWheel(wheel);
    EXPECT_LT(camera->GetFrustumWidth(), before);
    Up();
  }
}

TEST_F(ViewInteractionTest, RightDoubleClickResetsTheCamera) {
  // Turn and pan first, so that the reset has both a rotation and an origin to clear.
  Drag(wxPoint(10, 10), wxPoint(60, 40), Left);
  Move(wxPoint(90, 70), Middle);
  const double height = camera->GetFrustumHeight();
  wxMouseEvent dclick = Mouse(wxEVT_RIGHT_DCLICK, 0, 0);
  interaction->OnRightDoubleClick(dclick);
  EXPECT_EQ(camera->GetRotation(), CMatrix3x3());
  EXPECT_EQ(camera->GetOrigin(), CVector());
  // The double click leaves the size of the frustum alone.
  EXPECT_EQ(camera->GetFrustumHeight(), height);
}

// ---- selection, arrows and actor transforms

TEST_F(ViewInteractionTest, SelectionShowsTheArrowsAtTheActorAndBackgroundHidesThem) {
  CActor* line = AddLine();
  // Placed before the press, since the arrows take over the origin and the camera-space flag when
  // the actor is selected.
  line->SetOrigin(CVector(5, 6, 7));
  line->SetCameraSpace(true);
  Press(line);
  EXPECT_EQ(interaction->GetActiveActor(), line);
  for (int axis = 0; axis < 3; ++axis) {
    CTransformArrow* arrow = window->scene()->GetArrow(axis);
    EXPECT_TRUE(arrow->IsShown());
    EXPECT_EQ(arrow->GetOrigin(), CVector(5, 6, 7));
    EXPECT_TRUE(arrow->IsCameraSpace());
  }
  Press(nullptr);
  EXPECT_EQ(interaction->GetActiveActor(), nullptr);
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_FALSE(window->scene()->GetArrow(axis)->IsShown());
    EXPECT_EQ(window->scene()->GetArrow(axis)->GetOrigin(), CVector(5, 6, 7));  // hidden in place
  }
}

TEST_F(ViewInteractionTest, ArrowDragsMoveAndTurnTheSelectedActor) {
  const int H = host->size.y;
  CActor* line = AddLine();
  Press(line);
  Up();
  CScene* scene = window->scene();
  Press(scene->GetArrow(0));  // arrow 2, the x axis
  EXPECT_EQ(interaction->GetActiveActor(), line) << "clicking an arrow keeps the selection";
  // The axis is the arrow index plus one, because 0 stands for no arrow drag.
  EXPECT_EQ(interaction->GetArrowAxis(), 1);

  // From (10, 10) only x changes. An arrow drag counts vertical motion alone.
  Move(wxPoint(60, 10), Left);  // horizontal only: nothing
  EXPECT_EQ(line->GetOrigin(), CVector());
  Move(wxPoint(60, -30), Left);  // 40 pixels up
  const double fh = camera->GetFrustumHeight();
  // 40 of 200 pixels is a fifth of the frustum height, and the move goes along the arrow's axis
  // whatever the direction on the screen.
  ExpectNear(line->GetOrigin(), CVector(40.0 / H * fh, 0, 0));
  // All arrows must stay with the actor, so one that was not dragged is checked.
  ExpectNear(scene->GetArrow(1)->GetOrigin(), line->GetOrigin());

  // The right button turns instead of moving. From y = -30 to 20 is 50 pixels, a quarter of the
  // height.
  Move(wxPoint(60, -30 + H / 4), Right);  // quarter height down on the x arrow: Rx(-theta)
  ExpectNear(line->GetRotation(), kelvane::RotationAboutX(-kTwoPi / 4));
  Up();
  EXPECT_EQ(interaction->GetArrowAxis(), 0);

  struct Case {
    int arrow;
    CMatrix3x3 turn;
  };
  // For the same downward drag the y arrow turns the positive way, while the x and z arrows turn
  // the negative way.
  for (const Case& c : {Case{1, kelvane::RotationAboutY(kTwoPi / 4)}, Case{2, kelvane::RotationAboutZ(-kTwoPi / 4)}}) {
    line->SetRotation(CMatrix3x3());
    Press(scene->GetArrow(c.arrow), 0, 0);
    EXPECT_EQ(interaction->GetArrowAxis(), c.arrow + 1);
    Move(wxPoint(0, H / 4), Right);
    ExpectNear(line->GetRotation(), c.turn);
    Up();
  }
  // Clicking another actor ends an arrow drag.
  Press(scene->GetArrow(2));
  // The arrow is still held at this point, as no release was sent.
  CActor* other = AddLine();
  Press(other);
  EXPECT_EQ(interaction->GetArrowAxis(), 0);
  EXPECT_EQ(interaction->GetActiveActor(), other);
}

TEST_F(ViewInteractionTest, CtrlDragsMoveAndTurnTheSelectedActorInScreenDirections) {
  const int W = host->size.x;
  CActor* line = AddLine();
  Press(line);
  Up();
  // With the camera turned, screen directions differ from world axes, so a move made along world x
  // and y by mistake would show.
  const CMatrix3x3 view = kelvane::RotationAboutZ(kTwoPi / 4);
  camera->SetRotation(view);
  // World units per pixel. One scale serves both directions, so the actor keeps up with the
  // pointer sideways as well as up and down.
  const double s = camera->GetFrustumHeight() / camera->GetViewportHeight();
  host->clicked = line;
  Drag(wxPoint(100, 100), wxPoint(130, 80), Left | Ctrl);
  // The pointer went 30 right and 20 up, since y grows downwards in the window. The transposed
  // view takes that step from the eye to the world, where it becomes (20 s, -30 s, 0).
  ExpectNear(line->GetOrigin(), view.Transposed() * CVector(30 * s, 20 * s, 0));
  Up();

  line->SetOrigin(CVector());
  // Both angles are measured against the width: 50 pixels down are an eighth of a turn, while
  // against the height of 200 they would be a quarter.
  Drag(wxPoint(100, 100), wxPoint(100 + W / 4, 100 + W / 8), Right | Ctrl);
  const CVector up = view.Transposed() * CVector(0, 1, 0);
  const CVector right = view.Transposed() * CVector(1, 0, 0);
  // The turn about the screen's up direction is applied first, then the one about its right
  // direction.
  ExpectNear(line->GetRotation(),
             kelvane::RotationAboutAxis(right, kTwoPi / 8) * kelvane::RotationAboutAxis(up, kTwoPi / 4));
  Up();

  // A camera-space actor moves and turns in eye coordinates.
  line->SetCameraSpace(true);
  line->SetOrigin(CVector());
  line->SetRotation(CMatrix3x3());
  Drag(wxPoint(100, 100), wxPoint(110, 100), Left | Ctrl);
  // The camera is still turned, but the view must not be undone for this actor: its step stays (10
  // s, 0, 0).
  ExpectNear(line->GetOrigin(), CVector(10 * s, 0, 0));
  Drag(wxPoint(100, 100), wxPoint(100 + W / 4, 100), Right | Ctrl);
  ExpectNear(line->GetRotation(), kelvane::RotationAboutY(kTwoPi / 4));
}

TEST_F(ViewInteractionTest, CtrlDragWithoutSelectionMovesNothing) {
  Drag(wxPoint(10, 10), wxPoint(100, 60), Left | Ctrl);
  // The drag must not fall back to turning the camera when there is no actor to move.
  ExpectNear(camera->GetRotation(), CMatrix3x3());
  Move(wxPoint(140, 90), Right | Ctrl);
  ExpectNear(camera->GetRotation(), CMatrix3x3());
}

TEST_F(ViewInteractionTest, AnActorRemovedByAClientIsNeverUsedThroughTheSelection) {
  CActor* line = AddLine();
  const int id = line->GetID();
  Press(line);
  // Starts an arrow drag on the selection, so that the actor vanishes in the middle of a gesture.
  Press(window->scene()->GetArrow(1));
  CParametersMap in, out;
  in.SetInt("actor", id);
  ASSERT_TRUE(window->Command("remove_actor", in, out));
  // The pointer `line` must not be used from here on. The selection has to find out by itself that
  // the actor is gone and give null.
  EXPECT_EQ(interaction->GetActiveActor(), nullptr);
  host->clicked = nullptr;
  Move(wxPoint(10, 80), Left);          // arrow drag: only the position is kept
  Move(wxPoint(30, 20), Left | Ctrl);   // Ctrl drag: nothing to move
  ExpectNear(camera->GetRotation(), CMatrix3x3());
  Press(nullptr);
  EXPECT_EQ(interaction->GetActiveActorID(), -1);
}

// ---- cursor and regions

TEST_F(ViewInteractionTest, LeftDoubleClickPlacesTheCursor) {
  const CMatrix3x3 view = kelvane::RotationAboutY(kTwoPi / 12);
  camera->SetRotation(view);
  CMesh* mesh = AddMesh();
  host->clicked = mesh;
  host->point = view * CVector(10, 0, 0);  // vertex 1 seen by the turned camera
  wxMouseEvent dclick = Mouse(wxEVT_LEFT_DCLICK, 5, 5);
  interaction->OnLeftDoubleClick(dclick);
  CCursor* cursor = window->scene()->GetCursor();
  // The cursor lands in world coordinates: the camera turn contained in the clicked point has been
  // undone.
  ExpectNear(cursor->GetOrigin(), CVector(10, 0, 0));
  EXPECT_EQ(cursor->GetSelectedActor(), mesh->GetID());
  EXPECT_EQ(cursor->GetSelectedVertex(), 1);

  host->unprojects = false;  // no point under the pixel: nothing changes
  host->point = CVector(99, 99, 99);
  interaction->OnLeftDoubleClick(dclick);
  EXPECT_EQ(cursor->GetSelectedActor(), mesh->GetID());

  // Background and arrows both clear the cursor's selection. Unprojection still fails here, so
  // clearing cannot depend on finding a point.
  for (CActor* none : {static_cast<CActor*>(nullptr), static_cast<CActor*>(window->scene()->GetArrow(0))}) {
    host->clicked = none;
    interaction->OnLeftDoubleClick(dclick);
    EXPECT_EQ(cursor->GetSelectedActor(), -1);
    EXPECT_EQ(cursor->GetSelectedVertex(), -1);
  }
}

TEST_F(ViewInteractionTest, DrawModeClickOnATurnedMeshSelectsTheClickedVertex) {
  const CMatrix3x3 view = kelvane::RotationAboutY(kTwoPi / 12);
  camera->SetRotation(view);
  const CMatrix3x3 turn = kelvane::RotationAboutZ(kTwoPi / 4);
  const CVector origin(100, -50, 7);
  CMesh* mesh = AddMesh(turn, origin);
  // The colour of an untouched vertex. It also serves below for the second mesh, whose vertices
  // are created in the same way.
  const CColor before = mesh->GetVertices()[3].color;
  interaction->SwitchMode(1);
  for (int vertex : {0, 3, 4, 1}) {
    host->log.clear();
    // Forward transform of the vertex, which the click has to undo. Vertex 3 at (30, 5, 0) turns
    // to (-5, 30, 0), moves to (95, -20, 7) and is then seen by the turned camera.
    host->point = view * (turn * kMeshPoints[vertex] + origin);
    Press(mesh);
    ASSERT_NE(interaction->GetROI(), nullptr);
    EXPECT_EQ(interaction->GetROI()->GetActorID(), mesh->GetID());
    // Vertices joining two clicks may come before it, but the clicked vertex is the last entry and
    // is marked as an anchor.
    const roiPoint& last = interaction->GetROI()->GetEntries().back();
    EXPECT_EQ(last.vertex, vertex);
    EXPECT_TRUE(last.anchor);
    EXPECT_EQ(mesh->GetVertices()[vertex].color, ROI::cPointColor);
    ASSERT_EQ(host->log.size(), 1u);
    // The log shows the point as unprojected, in eye coordinates, not the position of the vertex
    // in the mesh.
    EXPECT_EQ(host->log[0], wxString::Format("ROI point: [%0.1f, %0.1f, %0.1f] (vertex = %d)", host->point.x,
                                             host->point.y, host->point.z, vertex)
                                .ToStdString());
  }
  // A second mesh takes the region over; the first gets its colours back.
  CMesh* other = AddMesh();
  // ClickVertex relies on an unturned camera.
  camera->SetRotation(CMatrix3x3());
  host->log.clear();
  ClickVertex(other, 2);
  ASSERT_EQ(host->log.size(), 2u);
  EXPECT_EQ(host->log[0], "WARNING: beginning new ROI on another actor.");
  EXPECT_EQ(interaction->GetROI()->GetActorID(), other->GetID());
  // The old region is replaced and not extended, so the new click is its only entry.
  EXPECT_EQ(interaction->GetROI()->getPoints(), std::vector<int>{2});
  EXPECT_EQ(mesh->GetVertices()[3].color, before);
  // A failed unprojection skips the click.
  host->unprojects = false;
  host->log.clear();
  Press(other);
  // The count is still 1: the click neither added a point nor dropped the region.
  EXPECT_EQ(RegionCount(), 1);
  EXPECT_TRUE(host->log.empty());
  // Delete gives the colours back.
  Key(WXK_DELETE);
  EXPECT_EQ(interaction->GetROI(), nullptr);
  EXPECT_EQ(other->GetVertices()[2].color, before);
}

TEST_F(ViewInteractionTest, FillModeClicks) {
  CMesh* mesh = AddMesh();
  CMesh* other = AddMesh();
  interaction->SwitchMode(1);
  ClickVertex(mesh, 0);
  ClickVertex(mesh, 1);
  ClickVertex(mesh, 2);
  Key('F');
  ASSERT_EQ(interaction->GetMode(), 2);

  // Beside every mesh: nothing, the mode stays.
  host->log.clear();
  Press(nullptr);
  // A miss does not use up the fill, so the user can click again.
  EXPECT_EQ(interaction->GetMode(), 2);
  EXPECT_TRUE(host->log.empty());

  const int before = RegionCount();
  host->point = kMeshPoints[3];
  Press(mesh);
  // One successful click logs the fill, the return to interactive mode and the clicked point, in
  // this order.
  ASSERT_EQ(host->log.size(), 3u);
  int added = -1, total = -1;
  char end = 0;
  // Reads both counts, which the test does not know in advance. The %c after them succeeds only if
  // the text goes on past "points".
  ASSERT_EQ(std::sscanf(host->log[0].c_str(), "Flood-filled ROI with %d vertices (%d total boundary points%c", &added,
                        &total, &end),
            3)
      << host->log[0];
  // Putting the counts back into the full sentence checks its exact wording, including the end
  // that sscanf did not compare.
  EXPECT_EQ(host->log[0], wxString::Format("Flood-filled ROI with %d vertices (%d total boundary points).", added,
                                           total).ToStdString());
  EXPECT_EQ(total, RegionCount());
  EXPECT_GT(added, 0);
  EXPECT_LE(before + added, RegionCount());
  EXPECT_EQ(host->log[1], "\nEntering interactive mode.");
  EXPECT_EQ(host->log[2], "ROI point: [30.0, 5.0, 0.0] (vertex = 3)");
  EXPECT_EQ(interaction->GetMode(), 0);
  ASSERT_GE(host->pointers.size(), 2u);
  // The wait pointer is shown during the fill, and the arrow comes from the switch to mode 0 after
  // it.
  EXPECT_EQ(host->pointers[host->pointers.size() - 2], wxCURSOR_WAIT);
  EXPECT_EQ(host->pointers.back(), wxCURSOR_ARROW);

  interaction->SwitchMode(2);
  host->log.clear();
  const int count = RegionCount();
  // The region lies on the first mesh, so a click on the second has nothing to fill. It leaves the
  // region alone but still ends fill mode.
  Press(other);
  EXPECT_EQ(RegionCount(), count);
  ASSERT_FALSE(host->log.empty());
  EXPECT_EQ(host->log[0], "No ROI to fill!");
  EXPECT_EQ(interaction->GetMode(), 0);
}

// ---- the events reach the handlers through the canvas

TEST_F(ViewInteractionTest, AttachBindsTheCanvasEvents) {
  interaction->Attach(window->view());
  wxKeyEvent key(wxEVT_KEY_DOWN);
  key.m_keyCode = 'D';
  key.SetEventObject(window->view());
  // ProcessEvent runs the handlers before it returns, so the result can be checked at once.
  window->view()->GetEventHandler()->ProcessEvent(key);
  EXPECT_EQ(interaction->GetMode(), 1);
  EXPECT_EQ(host->log.back(), "\nEntering draw mode- click to add points.");

  const double before = camera->GetFrustumWidth();
  wxMouseEvent wheel = Mouse(wxEVT_MOUSEWHEEL, 0, 0);
  wheel.m_wheelRotation = 120;
  wheel.SetEventObject(window->view());
  window->view()->GetEventHandler()->ProcessEvent(wheel);
  EXPECT_DOUBLE_EQ(camera->GetFrustumWidth(), before / static_cast<double>(1.15f));

  // The 'D' above left draw mode on, in which a drag does not turn the camera.
  interaction->SwitchMode(0);
  wxMouseEvent down = Mouse(wxEVT_LEFT_DOWN, 10, 10, Left);
  down.SetEventObject(window->view());
  // The press has to come first, as it sets the position from which the motion of 100 pixels, a
  // quarter of the width, is measured.
  window->view()->GetEventHandler()->ProcessEvent(down);
  wxMouseEvent motion = Mouse(wxEVT_MOTION, 10 + host->size.x / 4, 10, Left);
  motion.SetEventObject(window->view());
  window->view()->GetEventHandler()->ProcessEvent(motion);
  ExpectNear(camera->GetRotation(), kelvane::RotationAboutY(kTwoPi / 4));
  // The canvas outlives the interaction in this test.
  interaction->Detach(window->view());
  wxKeyEvent again(wxEVT_KEY_DOWN);
  again.m_keyCode = 'D';
  again.SetEventObject(window->view());
  window->view()->GetEventHandler()->ProcessEvent(again);
  // Were the handler still bound, 'D' would have switched to mode 1.
  EXPECT_EQ(interaction->GetMode(), 0);
}

TEST_F(ViewInteractionTest, TheViewHostForwardsToTheView) {
  CActor* line = AddLine();
  int picks = 0;
  CViewInteractionHost viewHost(
      window->view(),
      [&](int, int) {
        ++picks;
        return line;
      },
      [](int, int, double* x, double* y, double* z) {
        *x = *y = *z = 1;
        return true;
      });
  EXPECT_TRUE(viewHost.MakeCurrent());
  EXPECT_EQ(viewHost.GetScene(), window->scene());
  // The real host reports the size of the window, not the made-up one of the fake.
  EXPECT_EQ(viewHost.GetViewSize(), window->size());
  EXPECT_EQ(viewHost.FindClickedActor(3, 4), line);
  double x = 0, y = 0, z = 0;
  EXPECT_TRUE(viewHost.UnProject(3, 4, &x, &y, &z));
  EXPECT_EQ(x, 1);
  CViewInteraction real(viewHost);
  wxMouseEvent down = Mouse(wxEVT_LEFT_DOWN, 10, 10, Left);
  real.OnMouseDown(down);
  // One pick came from the direct call above and one from the press, so a press looks up the actor
  // exactly once.
  EXPECT_EQ(picks, 2);
  EXPECT_EQ(real.GetActiveActor(), line);
  EXPECT_TRUE(real.SwitchMode(1));  // no console in this test: the line goes nowhere
  // Null callbacks are allowed: clicks then hit no actor and unprojection fails.
  CViewInteractionHost empty(window->view(), nullptr, nullptr);
  EXPECT_EQ(empty.FindClickedActor(0, 0), nullptr);
  EXPECT_FALSE(empty.UnProject(0, 0, &x, &y, &z));
}

}  // namespace

KELVANE_GUI_TEST_MAIN()
