// In-process tests of the view's picking (GL selection) and unprojection,
// and of the view's own interaction reaching them: the region drawn by
// clicks is what "get_cur_roi" answers.
#include "CCursor.h"
#include "CMesh.h"
#include "CTransformArrow.h"
#include "CViewInteraction.h"
#include "GuiTestSupport.h"

#include <wx/frame.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

using kelvane::test::MakeArray;
using kelvane::test::ViewWindow;

constexpr int kSize = 200;  // the view is kSize x kSize pixels, one world unit each

// Corners of an axis-aligned square, both windings so that it is seen from
// either side; x0 < x1 and y0 < y1 in world units (y up).
struct Square {
  double x0, y0, x1, y1, z;
};

class ViewPickingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<ViewWindow>(kSize, kSize);
    ASSERT_TRUE(window->ready());
    ASSERT_EQ(window->size(), wxSize(kSize, kSize));
  }
  void TearDown() override { window.reset(); }

  CMesh* AddSquare(const Square& s, CColor color = CColor{200, 100, 50, 255}) {
    const int id = window->AddActor("mesh");
    auto* mesh = dynamic_cast<CMesh*>(window->scene()->GetActor(id));
    EXPECT_NE(mesh, nullptr);
    if (!mesh) return nullptr;
    const double corners[4][2] = {{s.x0, s.y0}, {s.x1, s.y0}, {s.x1, s.y1}, {s.x0, s.y1}};
    std::vector<MeshVertex> vertices(4);
    for (int i = 0; i < 4; ++i) {
      vertices[i].position[0] = corners[i][0];
      vertices[i].position[1] = corners[i][1];
      vertices[i].position[2] = s.z;
      vertices[i].normal[2] = 1;
      vertices[i].color = color;
    }
    std::vector<MeshTriangle> triangles;
    for (const auto& t : {std::array<std::uint32_t, 3>{0, 1, 2}, {0, 2, 3}, {0, 2, 1}, {0, 3, 2}}) {
      MeshTriangle tri;
      for (int k = 0; k < 3; ++k) tri.v[k] = t[k];
      triangles.push_back(tri);
    }
    std::string error;
    EXPECT_TRUE(mesh->ReplaceMesh(std::move(vertices), std::move(triangles), &error)) << error;
    return mesh;
  }
  bool Command(const std::string& name, std::initializer_list<std::pair<const char*, int>> ints) {
    CParametersMap in, out;
    for (const auto& [key, value] : ints) in.SetInt(key, value);
    return window->Command(name, in, out);
  }
  CActor* Pick(int x, int y) { return window->view()->FindClickedActor(x, y); }

  std::unique_ptr<ViewWindow> window;
};

// The pixel (column, row from the top) whose centre shows world point (x, y).
int PixelX(double x) { return static_cast<int>(std::floor(x + kSize / 2.0)); }
int PixelY(double y) { return static_cast<int>(std::floor(kSize / 2.0 - y)); }

TEST_F(ViewPickingTest, TheBackgroundPicksNothing) {
  EXPECT_EQ(Pick(kSize / 2, kSize / 2), nullptr);
  EXPECT_EQ(Pick(0, 0), nullptr);
  EXPECT_EQ(Pick(kSize - 1, kSize - 1), nullptr);
}

TEST_F(ViewPickingTest, OneActorIsPickedWhereItIsDrawnAndNowhereElse) {
  // A square in the top-left quarter of the view.
  CMesh* mesh = AddSquare({-60, 20, -20, 60, 0});
  ASSERT_NE(mesh, nullptr);
  struct Case {
    int x, y;
    bool hit;
  };
  const Case cases[] = {
      {PixelX(-40), PixelY(40), true},   // its middle
      {PixelX(-59), PixelY(59), true},   // near its top-left corner
      {PixelX(-40), PixelY(-40), false}, // mirrored to the bottom: the row is counted from the top
      {PixelX(40), PixelY(40), false},   // mirrored to the right
      {PixelX(-40), PixelY(70), false},  // above it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "pixel " << c.x << ", " << c.y);
    EXPECT_EQ(Pick(c.x, c.y), c.hit ? mesh : nullptr);
  }
}

TEST_F(ViewPickingTest, OfTwoActorsTheNearerOneIsPickedAndAtEqualDepthTheFirstDrawn) {
  struct Case {
    double zFirst, zSecond;
    int expected;  // 0 the first added, 1 the second
  };
  const Case cases[] = {{0, 0, 0}, {0, 5, 1}, {5, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "z " << c.zFirst << " and " << c.zSecond);
    window = std::make_unique<ViewWindow>(kSize, kSize);
    ASSERT_TRUE(window->ready());
    CMesh* meshes[2] = {AddSquare({-30, -30, 30, 30, c.zFirst}), AddSquare({-30, -30, 30, 30, c.zSecond})};
    EXPECT_EQ(Pick(kSize / 2, kSize / 2), meshes[c.expected]);
  }
}

TEST_F(ViewPickingTest, ManyCoincidentActorsBeyondTheSelectionBufferStillPickTheFirst) {
  // Each actor under the pixel leaves one hit record of four values.
  const std::size_t records = window->view()->GetSelectBufferSize() / 4;
  ASSERT_GT(records, 0u);
  std::vector<CMesh*> meshes;
  for (std::size_t i = 0; i < records + 8; ++i) meshes.push_back(AddSquare({-30, -30, 30, 30, 0}));
  // The nearest one, last added, is found after the buffer grew.
  CMesh* nearest = AddSquare({-30, -30, 30, 30, 10});
  EXPECT_EQ(Pick(kSize / 2, kSize / 2), nearest);
  EXPECT_GT(window->view()->GetSelectBufferSize(), records * 4);
  CParametersMap in, out;
  in.SetInt("actor", nearest->GetID());
  ASSERT_TRUE(window->Command("remove_actor", in, out));
  EXPECT_EQ(Pick(kSize / 2, kSize / 2), meshes.front());
}

TEST_F(ViewPickingTest, TransparentMeshesPickTheNearerOneWhicheverWasAddedFirst) {
  CMesh* far = AddSquare({-30, -30, 30, 30, -10}, CColor{255, 0, 0, 128});
  CMesh* near = AddSquare({-20, -20, 20, 20, 10}, CColor{0, 255, 0, 128});
  ASSERT_TRUE(Command("transparency", {{"enable", 1}}));
  EXPECT_EQ(Pick(kSize / 2, kSize / 2), near);
  EXPECT_EQ(Pick(PixelX(-25), PixelY(0)), far);  // only the far one is there
  // Turned half round, the far square is in front.
  CParametersMap in, out;
  in.SetInt("actor", 0);
  in.SetArray("rotation", MakeArray({-1, 0, 0, 0, 1, 0, 0, 0, -1}, 3));
  ASSERT_TRUE(window->Command("set", in, out));
  EXPECT_EQ(Pick(kSize / 2, kSize / 2), far);
}

TEST_F(ViewPickingTest, TheCameraAndTheCursorAreNeverPickedButShownArrowsAre) {
  ASSERT_TRUE(Command("enable_3d_cursor", {{"enable", 1}}));
  // The cursor's x line is drawn there...
  const auto frame = window->Grab();
  EXPECT_FALSE(kelvane::test::PixelAt(frame, PixelX(10), PixelY(0)) == (kelvane::test::Rgb{0, 0, 0}));
  // ...and not picked.
  EXPECT_EQ(Pick(PixelX(10), PixelY(0)), nullptr);
  // The x arrow runs from the origin to the right.
  CTransformArrow* arrow = window->scene()->GetArrow(0);
  ASSERT_NE(arrow, nullptr);
  arrow->Show(true);
  EXPECT_EQ(Pick(PixelX(50), PixelY(0)), arrow);
  EXPECT_EQ(Pick(PixelX(50), PixelY(30)), nullptr);
}

TEST_F(ViewPickingTest, UnProjectGivesTheDrawnPointInEyeCoordinates) {
  AddSquare({-30, -30, 30, 30, 25});
  double x = 0, y = 0, z = 0;
  ASSERT_TRUE(window->view()->UnProject(kSize / 2, kSize / 2, &x, &y, &z));
  // The point is the pixel's lower-left corner; rows count from the top.
  EXPECT_NEAR(x, 0, 1e-3);
  EXPECT_NEAR(y, -1, 1e-3);
  EXPECT_NEAR(z, 25, 0.01);
  ASSERT_TRUE(window->view()->UnProject(PixelX(-20), PixelY(10), &x, &y, &z));
  EXPECT_NEAR(x, -20, 1e-3);
  EXPECT_NEAR(y, 9, 1e-3);

  // Turned half round about y, the square lies behind the origin in eye space.
  CParametersMap in, out;
  in.SetInt("actor", 0);
  in.SetArray("rotation", MakeArray({-1, 0, 0, 0, 1, 0, 0, 0, -1}, 3));
  ASSERT_TRUE(window->Command("set", in, out));
  ASSERT_TRUE(window->view()->UnProject(kSize / 2, kSize / 2, &x, &y, &z));
  EXPECT_NEAR(z, -25, 0.01);
}

TEST_F(ViewPickingTest, UnProjectReportsPixelsWithNothingDrawnAndPixelsOutsideTheView) {
  AddSquare({-30, -30, 30, 30, 0});
  const int cases[][2] = {{5, 5}, {-1, 100}, {100, -1}, {kSize, 100}, {100, kSize}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "pixel " << c[0] << ", " << c[1]);
    double x = 7, y = 8, z = 9;
    EXPECT_FALSE(window->view()->UnProject(c[0], c[1], &x, &y, &z));
    EXPECT_EQ(x, 7);  // a failed unprojection leaves its outputs alone
    EXPECT_EQ(y, 8);
    EXPECT_EQ(z, 9);
  }
}

TEST_F(ViewPickingTest, UnProjectAfterAPickStillReadsTheScene) {
  CMesh* mesh = AddSquare({-30, -30, 30, 30, 12});
  ASSERT_EQ(Pick(kSize / 2, kSize / 2), mesh);
  double x = 0, y = 0, z = 0;
  ASSERT_TRUE(window->view()->UnProject(kSize / 2, kSize / 2, &x, &y, &z));
  EXPECT_NEAR(z, 12, 0.01);
}

TEST(ViewPickingUnrealised, AViewThatWasNeverShownPicksAndUnprojectsNothing) {
  wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "hidden");
  auto* view = new C3DView(frame, wxPoint(0, 0), wxSize(100, 100), nullptr);
  EXPECT_EQ(view->FindClickedActor(50, 50), nullptr);
  double x = 1, y = 2, z = 3;
  EXPECT_FALSE(view->UnProject(50, 50, &x, &y, &z));
  EXPECT_EQ(x, 1);
  EXPECT_FALSE(view->IsGLInitialized());
  EXPECT_EQ(view->GetScene(), nullptr);
  std::vector<unsigned char> rgb;
  int w = 0, h = 0;
  std::string error;
  EXPECT_FALSE(view->CaptureFrame(&rgb, &w, &h, &error));
  EXPECT_FALSE(error.empty());
  frame->Destroy();
  wxYield();
}

// The view's own interaction picks and unprojects through the view: clicks in
// draw mode make the region that "get_cur_roi" returns.
TEST_F(ViewPickingTest, ClicksInDrawModeMakeTheRegionThatGetCurRoiReturns) {
  CMesh* mesh = AddSquare({-60, -60, 60, 60, 0});
  ASSERT_NE(mesh, nullptr);
  CParametersMap none, reply;
  EXPECT_FALSE(window->Command("get_cur_roi", none, reply));
  std::string error;
  reply.GetString("error", &error);
  EXPECT_EQ(error, "No ROI is defined.");

  C3DView* view = window->view();
  wxKeyEvent key(wxEVT_KEY_DOWN);
  key.m_keyCode = 'D';
  key.SetEventObject(view);
  view->GetEventHandler()->ProcessEvent(key);
  ASSERT_EQ(view->GetInteraction()->GetMode(), CViewInteraction::ModeDraw);
  // Near corner 0 (bottom-left), then near corner 2 (top-right).
  for (const auto& at : {wxPoint(PixelX(-55), PixelY(-55)), wxPoint(PixelX(55), PixelY(55))}) {
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetPosition(at);
    down.SetLeftDown(true);
    down.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(down);
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetPosition(at);
    up.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(up);
  }
  CParametersMap out;
  ASSERT_TRUE(window->Command("get_cur_roi", none, out));
  EXPECT_EQ(out.GetInt("actor", -1), mesh->GetID());
  const CDoubleArray* vertices = out.GetArray("vertices");
  ASSERT_NE(vertices, nullptr);
  ASSERT_GE(vertices->nTotalItems, 3);
  EXPECT_EQ(vertices->fValues[0], 0);
  EXPECT_EQ(vertices->fValues[1], 2);
  EXPECT_EQ(vertices->fValues[vertices->nTotalItems - 1], 2);
}

}  // namespace

KELVANE_GUI_TEST_MAIN()
