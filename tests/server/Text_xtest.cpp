/*
 * Drives text actors in real view windows and compares the pixels drawn with a font sheet rendered
 * in memory. Actors are made and changed through window commands, then inspected directly as CText
 * objects. The font is found relative to the working folder, so the fixture changes that folder
 * for each test and puts it back afterwards. The loaded font and the count of text actors are
 * shared by all windows, so tests depend on earlier windows having been destroyed.
 */
#include "CText.h"
#include "FontSheet.h"
#include "GuiTestSupport.h"
#include "Subprocess.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <wx/filefn.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

namespace {

using kelvane::test::MakeArray;
using kelvane::test::PixelAt;
using kelvane::test::Rgb;
using kelvane::test::ViewWindow;

// The tests run where the build put data/font.bmp, beside the server.
class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the change, so that TearDown has a folder to return to even if the assertion
    // below fails.
    m_Saved = wxGetCwd();
    ASSERT_TRUE(wxSetWorkingDirectory(kelvane::test::programPath("server")));
  }
  // Also undoes the further change of folder made by the missing-font test.
  void TearDown() override { wxSetWorkingDirectory(m_Saved); }

  // Adds a text at the origin through the same commands a client would send. The result is null if
  // the actor is not a CText, so callers assert on it before use. Failures are only expected here,
  // since a fatal assertion needs a function returning void.
  static CText* AddText(ViewWindow& w, const std::string& text, bool cameraSpace, int* id = nullptr) {
    const int actor = w.AddActor("text");
    CParametersMap in, out;
    in.SetInt("actor", actor);
    in.SetString("text", text);
    in.SetInt("camera_space", cameraSpace ? 1 : 0);
    in.SetArray("origin", MakeArray({0, 0, 0}));
    EXPECT_TRUE(w.Command("set", in, out));
    if (id) *id = actor;
    return dynamic_cast<CText*>(w.scene()->GetActor(actor));
  }

  // Each pixel of the string's glyphs against the font sheet: a string of
  // glyphs 16 pixels square, 12 apart, starting 12 * n / 2 pixels left of the
  // anchor and 6 below it, the anchor in the middle of a 200 x 200 view.
  static int CountMismatches(const kelvane::RgbRaster& shot, const std::string& text, Rgb on) {
    const kelvane::RgbRaster sheet = kelvane::RenderFontSheet(16);
    // For "ab" this is 100 - 24 / 2 = 88.
    const int left = 100 - 12 * static_cast<int>(text.size()) / 2;
    int mismatches = 0;
    // The last glyph reaches 4 pixels past its advance, so the scan ends 4 pixels beyond it, and
    // starts 4 before the first one. Stray pixels just outside the string are counted as
    // mismatches too.
    for (int x = left - 4; x < left + 12 * static_cast<int>(text.size()) + 8; ++x) {
      for (int y = 84; y < 112; ++y) {
        bool set = false;
        for (std::size_t i = 0; i < text.size(); ++i) {
          const int cx = x - left - 12 * static_cast<int>(i);
          const int cy = y - 90;  // the cell's top row is 10 pixels above the anchor (row 100)
          if (cx < 0 || cx >= 16 || cy < 0 || cy >= 16) continue;
          // Without the cast, codes above 127 could turn negative and index outside the sheet.
          const int code = static_cast<unsigned char>(text[i]);
          // 'a' is 97 = 6 * 16 + 1, so its cell starts at column 16, row 96 of the sheet.
          const int sx = (code % 16) * 16 + cx, sy = (code / 16) * 16 + cy;
          // Cells overlap by 4 columns, so a pixel is lit if either glyph lights it. In "ab", x =
          // 101 is column 13 of the 'a' and column 1 of the 'b'.
          set = set || sheet.rgb[(static_cast<std::size_t>(sy) * sheet.width + sx) * 3] != 0;
        }
        mismatches += !(PixelAt(shot, x, y) == (set ? on : Rgb{0, 0, 0}));
      }
    }
    return mismatches;
  }

 private:
  wxString m_Saved;
};

TEST_F(TextTest, PropertyTable) {
  ViewWindow w(200, 200);
  ASSERT_TRUE(w.ready());
  int id = 0;
  CText* text = AddText(w, "hello", false, &id);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text->GetClassName(), "text");
  EXPECT_TRUE(CText::IsFontLoaded());
  EXPECT_EQ(text->GetCellSize(), 16);
  EXPECT_EQ(text->GetAdvance(), 12);

  struct Case {
    std::initializer_list<double> color;
    std::string error;
    CColor result;
  };
  // The cases run in order on one actor. Three components give an alpha of 255, four set it, and
  // two are refused, which must leave the colour of the case before.
  for (const Case& c : {Case{{10, 20, 30}, "", {10, 20, 30, 255}}, Case{{1, 2, 3, 4}, "", {1, 2, 3, 4}},
                        Case{{7, 8}, "Invalid array: 'color'", {1, 2, 3, 4}}}) {
    CParametersMap in, out;
    in.SetInt("actor", id);
    in.SetArray("color", MakeArray(c.color));
    // The command succeeds even when the array is refused; only the "error" field tells.
    EXPECT_TRUE(w.Command("set", in, out));
    std::string error;
    out.GetString("error", &error);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(text->GetColor(), c.result);
  }
  CParametersMap in, out;
  in.SetInt("actor", id);
  in.SetInt("get_all", 1);
  ASSERT_TRUE(w.Command("get", in, out));
  std::string value;
  EXPECT_TRUE(out.GetString("text", &value));
  EXPECT_EQ(value, "hello");
  ASSERT_NE(out.GetArray("color"), nullptr);
  // Still the alpha of the second case, the last one accepted.
  EXPECT_DOUBLE_EQ(out.GetArray("color")->fValues[3], 4);
  EXPECT_NE(out.GetArray("origin"), nullptr);

  // Text actors are counted apart from the others but still by "get_num_actors".
  CParametersMap count, n;
  ASSERT_TRUE(w.Command("get_num_actors", count, n));
  EXPECT_EQ(n.GetInt("n", -1), 1);
}

TEST_F(TextTest, GlyphsAreLaidOutFromTheFontSheet) {
  ViewWindow w(200, 200);
  ASSERT_TRUE(w.ready());
  // The world origin is in the middle of the view, so both kinds of text must light the same
  // pixels.
  for (bool cameraSpace : {true, false}) {
    int id = 0;
    CText* text = AddText(w, "ab", cameraSpace, &id);
    ASSERT_NE(text, nullptr);
    const kelvane::RgbRaster shot = w.Grab();
    EXPECT_EQ(CountMismatches(shot, "ab", Rgb{255, 255, 255}), 0) << "camera space " << cameraSpace;
    CParametersMap in, out;
    in.SetInt("actor", id);
    // Otherwise the next round would draw over this text and could pass on its pixels.
    ASSERT_TRUE(w.Command("remove_actor", in, out));
  }
}

TEST_F(TextTest, CameraSpaceTextIsPlacedInViewHeightsAndMovesSo) {
  ViewWindow w(200, 200);
  ASSERT_TRUE(w.ready());
  CText* text = AddText(w, "x", true);
  ASSERT_NE(text, nullptr);
  const double height = w.scene()->GetCamera()->GetFrustumHeight();
  // The displacement is divided by the frustum height, so one height to the right and half a
  // height down become 1 and -0.5.
  text->Move(CVector(height, -height / 2, 0));
  EXPECT_DOUBLE_EQ(text->GetOrigin().x, 1);
  EXPECT_DOUBLE_EQ(text->GetOrigin().y, -0.5);
  // A world text moves by the world displacement itself.
  CText* world = AddText(w, "y", false);
  world->Move(CVector(3, 4, 5));
  EXPECT_EQ(world->GetOrigin(), CVector(3, 4, 5));
  // Panning the camera leaves camera-space text where it is on the screen.
  CParametersMap in, out;
  // Actor 0 is the camera.
  in.SetInt("actor", 0);
  in.SetArray("origin", MakeArray({30, 20, 0}));
  ASSERT_TRUE(w.Command("set", in, out));
  w.scene()->GetCamera()->UpdateProjection();
  // The move above left the text a whole view height off centre; CountMismatches expects its
  // anchor in the middle.
  CParametersMap back;
  back.SetInt("actor", text->GetID());
  back.SetArray("origin", MakeArray({0, 0, 0}));
  ASSERT_TRUE(w.Command("set", back, out));
  // The world text goes, so that its pixels cannot be taken for mismatches.
  CParametersMap hide;
  hide.SetInt("actor", world->GetID());
  ASSERT_TRUE(w.Command("remove_actor", hide, out));
  EXPECT_EQ(CountMismatches(w.Grab(), "x", Rgb{255, 255, 255}), 0);
}

TEST_F(TextTest, TextDrawsInASecondWindowAndOutlivesTheFirst) {
  // Held by pointer so that it can be destroyed before the second window.
  auto first = std::make_unique<ViewWindow>(200, 200);
  ViewWindow second(200, 200);
  ASSERT_TRUE(first->ready());
  ASSERT_TRUE(second.ready());
  ASSERT_NE(AddText(*first, "Kv", true), nullptr);
  ASSERT_NE(AddText(second, "Kv", true), nullptr);
  EXPECT_EQ(CText::GetTextActorsCount(), 2);
  EXPECT_EQ(CountMismatches(first->Grab(), "Kv", Rgb{255, 255, 255}), 0);
  EXPECT_EQ(CountMismatches(second.Grab(), "Kv", Rgb{255, 255, 255}), 0);
  // Closing the window whose text made the font leaves it to the other.
  first.reset();
  EXPECT_EQ(CText::GetTextActorsCount(), 1);
  EXPECT_TRUE(CText::IsFontLoaded());
  EXPECT_EQ(CountMismatches(second.Grab(), "Kv", Rgb{255, 255, 255}), 0);
}

TEST_F(TextTest, MissingFontBitmapIsReportedAndTheActorDrawsNothing) {
  kelvane::test::TempDir empty;
  ASSERT_TRUE(wxSetWorkingDirectory(empty.path()));
  ViewWindow w(200, 200);
  ASSERT_TRUE(w.ready());
  // No text actor may be left from before, so the one added below has to look for the font itself.
  ASSERT_EQ(CText::GetTextActorsCount(), 0);
  int id = -1;
  // The expectation answers the message box with OK; without it the modal box would wait for a
  // user and the test would hang.
  wxTEST_DIALOG(id = w.AddActor("text"), wxExpectModal<wxMessageDialog>(wxID_OK).Describe("the font error"));
  // The actor is created even without a font, and the commands below still reach it.
  ASSERT_GE(id, 32);
  EXPECT_FALSE(CText::IsFontLoaded());
  CParametersMap in, out;
  in.SetInt("actor", id);
  in.SetString("text", "ab");
  in.SetInt("camera_space", 1);
  ASSERT_TRUE(w.Command("set", in, out));
  const kelvane::RgbRaster shot = w.Grab();
  EXPECT_EQ(kelvane::test::CountPixels(shot, 0, 0, 200, 200, [](const Rgb& c) { return c.r || c.g || c.b; }), 0);
}

}  // namespace

KELVANE_GUI_TEST_MAIN()
