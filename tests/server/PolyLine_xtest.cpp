/*
 * Drives a polyline actor through the window's "set" and "get" commands and then checks the result
 * on the actor itself and in the drawn pixels. A fresh 200 x 200 window and actor are made for
 * each test, so properties carry over only within a test. Bad values are reported as text in the
 * answer, while the command itself still succeeds. Drawing is checked last, once the strip colours
 * are known, because the shade of a later strip is random.
 */
#include "CPolyLine.h"
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

namespace {

using kelvane::test::MakeArray;
using kelvane::test::PixelAt;
using kelvane::test::Rgb;
using kelvane::test::ViewWindow;

class PolyLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<ViewWindow>(200, 200);
    ASSERT_TRUE(window->ready());
    id = window->AddActor("polyline");
    // The cast fails with a null pointer if the scene made another kind of actor, and the
    // assertion then stops the test before line is used. The fixture never deletes line itself.
    line = dynamic_cast<CPolyLine*>(window->scene()->GetActor(id));
    ASSERT_NE(line, nullptr);
  }
  // Sends the properties in the map to the actor and returns the error text, empty on success. The
  // actor's id is written into the caller's map.
  std::string Set(CParametersMap& in) {
    CParametersMap out;
    in.SetInt("actor", id);
    EXPECT_TRUE(window->Command("set", in, out));
    std::string error;
    out.GetString("error", &error);
    return error;
  }
  std::unique_ptr<ViewWindow> window;
  int id = -1;
  CPolyLine* line = nullptr;
};

TEST_F(PolyLineTest, PropertyTable) {
  EXPECT_STREQ(line->GetClassName(), "polyline");
  // Without points, "get_all" answers colour and width only.
  {
    CParametersMap in, out;
    in.SetInt("actor", id);
    in.SetInt("get_all", 1);
    ASSERT_TRUE(window->Command("get", in, out));
    EXPECT_EQ(out.GetArray("points"), nullptr);
    ASSERT_NE(out.GetArray("color"), nullptr);
    EXPECT_EQ(out.GetArray("color")->nTotalItems, 4);
    EXPECT_DOUBLE_EQ(out.GetFloat("width", 0.0), 1);
  }
  struct Case {
    const char* name;
    std::function<void(CParametersMap&)> fill;
    std::string error;
  };
  // All rows act on the same actor. The refused ones come first, and the checks after the loop see
  // what the last three left behind. Six values without a row count are refused although 6 is
  // divisible by 3: the shape counts, not the number of values.
  const Case cases[] = {
      {"3x1 points", [](CParametersMap& m) { m.SetArray("points", MakeArray({1, 2, 3}, 3)); },
       "Line must have at least 2 points"},
      {"2x5 points", [](CParametersMap& m) { m.SetArray("points", MakeArray({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 2)); },
       "'points' must be [3xN]"},
      {"1x6 points", [](CParametersMap& m) { m.SetArray("points", MakeArray({1, 2, 3, 4, 5, 6})); },
       "'points' must be [3xN]"},
      {"2 colour values", [](CParametersMap& m) { m.SetArray("color", MakeArray({1, 2})); },
       "'color' must be size of [3] or [4]"},
      {"3x2 points", [](CParametersMap& m) { m.SetArray("points", MakeArray({0, 0, 0, 1, 2, 3}, 3)); }, ""},
      {"rgb colour", [](CParametersMap& m) { m.SetArray("color", MakeArray({10, 20, 30})); }, ""},
      {"width", [](CParametersMap& m) { m.SetFloat("width", 2.5); }, ""},
  };
  for (const Case& c : cases) {
    CParametersMap in;
    c.fill(in);
    EXPECT_EQ(Set(in), c.error) << c.name;
  }
  EXPECT_EQ(line->GetNumPoints(), 2);
  // Three colour values are enough; alpha is then filled in as 255.
  EXPECT_EQ(line->GetColor(), (CColor{10, 20, 30, 255}));
  EXPECT_DOUBLE_EQ(line->GetLineWidth(), 2.5);

  CParametersMap in, out;
  in.SetInt("actor", id);
  in.SetInt("get_points", 1);
  in.SetInt("get_color", 1);
  ASSERT_TRUE(window->Command("get", in, out));
  const CDoubleArray* points = out.GetArray("points");
  ASSERT_NE(points, nullptr);
  EXPECT_EQ(points->nDimensions, 2);
  EXPECT_EQ(points->nSizes[0], 3);
  EXPECT_EQ(points->nSizes[1], 2);
  // Coordinates of one point lie next to each other, so index 5 is the z of the second point.
  EXPECT_DOUBLE_EQ(points->fValues[5], 3);
  const CDoubleArray* color = out.GetArray("color");
  ASSERT_NE(color, nullptr);
  EXPECT_DOUBLE_EQ(color->fValues[3], 255);
  double width = 0;
  // Width wasn't asked for, so it must be missing from the answer.
  EXPECT_FALSE(out.GetFloat("width", &width));
}

TEST_F(PolyLineTest, ColourValuesAreTruncatedToEightBits) {
  CParametersMap in;
  // The fraction is dropped and the rest wraps modulo 256: 300 - 256 = 44, -1 gives 255, and an
  // alpha of 256 becomes 0.
  in.SetArray("color", MakeArray({300.7, 20.9, -1, 256}));
  EXPECT_EQ(Set(in), "");
  EXPECT_EQ(line->GetColor(), (CColor{44, 20, 255, 0}));
}

TEST_F(PolyLineTest, SeparatorLeavesTheJoiningSegmentEmptyAndShadesStayInRange) {
  // Two horizontal strips; joining them would draw a diagonal through (0, 0).
  CParametersMap in;
  // The third point is the separator, leaving two strips of two points each. Red at 252 and blue
  // at 3 lie close to the ends of the range, so a modest shift is enough to test clamping.
  in.SetArray("points", MakeArray({-60, -40, 0, 60, -40, 0, 999, 999, 999, -60, 40, 0, 60, 40, 0}, 3));
  in.SetArray("color", MakeArray({252, 128, 3}));
  in.SetFloat("width", 3);
  ASSERT_EQ(Set(in), "");
  // Setting the points again draws a new shade; find one that brightens, the
  // case a wrapping sum would turn dark.
  for (int tries = 0; tries < 200 && line->GetStripColors().at(1).g <= 128 + 3; ++tries) {
    CParametersMap again;
    again.SetArray("points", MakeArray({-60, -40, 0, 60, -40, 0, 999, 999, 999, -60, 40, 0, 60, 40, 0}, 3));
    ASSERT_EQ(Set(again), "");
  }
  const std::vector<CColor> strips = line->GetStripColors();
  ASSERT_EQ(strips.size(), 2u);
  // The first strip keeps the colour that was set; only the second is shifted.
  EXPECT_EQ(strips[0], (CColor{252, 128, 3, 255}));
  const int shift = strips[1].g - 128;
  // Fails if the loop used up its tries. Beyond a shift of 3 red must clamp: with 4, it is 252 + 4
  // = 256, held at 255, while green becomes 132 and blue 7.
  ASSERT_GT(shift, 3);
  EXPECT_EQ(strips[1], (CColor{255, static_cast<unsigned char>(128 + shift), static_cast<unsigned char>(3 + shift), 255}));

  const kelvane::RgbRaster shot = window->Grab();
  // World y = -40 is pixel row 140 from the top, y = 40 row 60.
  EXPECT_EQ(PixelAt(shot, 100, 140), (Rgb{252, 128, 3}));
  EXPECT_EQ(PixelAt(shot, 100, 60), (Rgb{255, 128 + shift, 3 + shift}));
  // Nothing along the segment from the end of the first strip to the start of the second.
  for (int step = 1; step < 10; ++step) {
    const double t = step / 10.0;
    const int x = static_cast<int>(100 + 60 - 120 * t);
    const int y = static_cast<int>(140 - 80 * t);
    EXPECT_EQ(PixelAt(shot, x, y), (Rgb{0, 0, 0})) << x << "," << y;
  }
}

}  // namespace

KELVANE_GUI_TEST_MAIN()
