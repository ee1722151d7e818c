// Image actors of the real kelvaneSrv over TCP, in a server where no text
// actor has ever been created: each image must bring the GL state it draws
// with, whatever ran before it in the process or the window.
#include "BmpFile.h"
#include "ServerWindowTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kelvane::test::Array;
using kelvane::test::Picture;
using kelvane::test::PictureOf;
using kelvane::test::Reply;
using kelvane::test::Rgb;
using kelvane::test::ServerWindowTest;

namespace {

const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255}, kBlack{0, 0, 0};

// Texels row by row, first row first, each as components in 0..1.
std::vector<double> Texels(const std::vector<Rgb>& colours, int components, double alpha = 1) {
  std::vector<double> v;
  for (const Rgb& c : colours) {
    v.push_back(c.r / 255.0);
    v.push_back(c.g / 255.0);
    v.push_back(c.b / 255.0);
    if (components == 4) v.push_back(alpha);
  }
  return v;
}

// Row 0 red, green; row 1 blue, white.
const std::vector<Rgb> kQuarters = {kRed, kGreen, kBlue, kWhite};

// The server's working folder holds no font sheet: no text could have been
// drawn there anyway.
class ImageActorTest : public ServerWindowTest {
 protected:
  // One exchange; the reply's status, "error" and "actor" (-1 when absent).
  struct Answer {
    int status = 0;
    std::string error;
    int actor = -1;
  };
  Answer Send(int win, const std::string& command, const CParametersMap& params, Reply* whole = nullptr) {
    Reply local;
    Reply& reply = whole ? *whole : local;
    EXPECT_TRUE(client.Exchange(win, command, params, &reply)) << command << ": " << client.LastError();
    Answer answer{reply.status, reply.String("error"), -1};
    reply.params.GetInt("actor", &answer.actor);
    return answer;
  }
  using ServerWindowTest::FlatView;
  // 200 x 200 pixels, one world unit a pixel, the origin in the middle,
  // lighting and the 3-D cursor off, black background.
  void FlatView(int win) {
    ASSERT_NO_FATAL_FAILURE(FlatView(win, 200, 200));
    CParametersMap black;
    black.SetArray("color", Array(1, 3, {0, 0, 0}));
    ASSERT_EQ(Send(win, "background", black).status, 1);
  }
  // An image of side x side world units centred at (x, y).
  int AddImage(int win, double side = 100, double x = 0, double y = 0) {
    CParametersMap add;
    add.SetString("class", "image");
    const Answer added = Send(win, "add_actor", add);
    const int id = added.actor;
    EXPECT_GE(id, 32) << added.error;
    CParametersMap in;
    in.SetInt("actor", id);
    in.SetFloat("width", side);
    in.SetFloat("height", side);
    in.SetArray("origin", Array(1, 3, {x, y, 0}));
    const Answer set = Send(win, "set", in);
    EXPECT_EQ(set.status, 1);
    EXPECT_EQ(set.error, "");
    return id;
  }
  void SetTexture(int win, int actor, int width, int height, int components, const std::vector<double>& values) {
    CParametersMap in;
    in.SetInt("actor", actor);
    in.SetInt("tex_width", width);
    in.SetInt("tex_height", height);
    in.SetArray("texture", Array(components, width * height, values));
    const Answer answer = Send(win, "set", in);
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(answer.error, "");
  }
  void SetTextureFile(int win, int actor, const std::string& path) {
    // Quoted as a MATLAB-side client sends strings: unquoted, a value is read
    // from its first letter or digit on, which would drop the leading '/'.
    const std::string block =
        "actor = " + std::to_string(actor) + "\ntexture_file = '" + path + "'\n" + std::string(1, '\0');
    Reply reply;
    EXPECT_TRUE(client.Exchange(win, "set", block, &reply)) << client.LastError();
    EXPECT_EQ(reply.status, 1);
    EXPECT_EQ(reply.String("error"), "");
  }
  Picture Shot(int win) {
    CParametersMap in;
    in.SetString("filename", "nosave");
    Reply reply;
    const Answer answer = Send(win, "screenshot", in, &reply);
    EXPECT_EQ(answer.status, 1) << answer.error;
    const CDoubleArray* rgb = reply.params.GetArray("rgb");
    EXPECT_NE(rgb, nullptr);
    if (!rgb || rgb->nDimensions != 3) return Picture();
    return PictureOf(*rgb);
  }
  // The four quarters of a 100 x 100 image centred at (cx, cy) in window
  // pixels (top-left origin): texture row 0 lies along the lower edge.
  void ExpectQuarters(const Picture& p, int cx, int cy, const std::vector<Rgb>& colours) {
    ASSERT_EQ(p.width, 200);
    ASSERT_EQ(p.height, 200);
    EXPECT_EQ(p.At(cx - 25, cy + 25), colours[0]) << "lower left";
    EXPECT_EQ(p.At(cx + 25, cy + 25), colours[1]) << "lower right";
    EXPECT_EQ(p.At(cx - 25, cy - 25), colours[2]) << "upper left";
    EXPECT_EQ(p.At(cx + 25, cy - 25), colours[3]) << "upper right";
  }
};

// Texture rows from the bottom up: row 0 red, green; row 1 blue, white.
TEST_F(ImageActorTest, ATwoByTwoTextureShowsItsTexelsInPlaceAsRgbAndRgba) {
  FlatView(window);
  struct Case {
    const char* name;
    int components;
    double alpha;
  };
  const Case cases[] = {{"RGB", 3, 1}, {"RGBA opaque", 4, 1}, {"RGBA half", 4, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int image = AddImage(window);
    // The quad is drawn (and its texture bound) before its texture comes, as
    // when the window paints between the two commands.
    Shot(window);
    SetTexture(window, image, 2, 2, c.components, Texels(kQuarters, c.components, c.alpha));
    const Picture p = Shot(window);
    if (c.alpha == 1) {
      ExpectQuarters(p, 100, 100, kQuarters);
    } else {
      // Blended over the black background.
      const Rgb lowerLeft = p.At(75, 125), upperRight = p.At(125, 75);
      EXPECT_NEAR(lowerLeft.r, 128, 1);
      EXPECT_EQ(lowerLeft.g, 0);
      EXPECT_NEAR(upperRight.g, 128, 1);
      EXPECT_NEAR(upperRight.b, 128, 1);
    }
    EXPECT_EQ(p.At(20, 20), kBlack);
    // With lighting the texels are shaded, not replaced by the lit white.
    CParametersMap on;
    on.SetInt("enable", 1);
    ASSERT_EQ(Send(window, "enable_lighting", on).status, 1);
    const Rgb lit = Shot(window).At(75, 125);
    EXPECT_GT(lit.r, 0) << lit;
    EXPECT_EQ(lit.g, 0) << lit;
    EXPECT_EQ(lit.b, 0) << lit;
    on.SetInt("enable", 0);
    ASSERT_EQ(Send(window, "enable_lighting", on).status, 1);
    CParametersMap remove;
    remove.SetInt("actor", image);
    ASSERT_EQ(Send(window, "remove_actor", remove).status, 1);
  }
}

// An image file's top row lies along the quad's lower edge; each new texture,
// array or file, replaces the one drawn before.
TEST_F(ImageActorTest, ATextureReplacedByALaterSetOrByAFileShowsTheNewTexels) {
  FlatView(window);
  const int image = AddImage(window);
  Shot(window);
  SetTexture(window, image, 2, 2, 3, Texels(kQuarters, 3));
  ExpectQuarters(Shot(window), 100, 100, kQuarters);

  const std::vector<Rgb> turned = {kWhite, kBlue, kGreen, kRed};
  SetTexture(window, image, 2, 2, 4, Texels(turned, 4));
  ExpectQuarters(Shot(window), 100, 100, turned);

  kelvane::RgbRaster raster;
  raster.width = 2;
  raster.height = 2;
  const std::vector<Rgb> fileRows = {kGreen, kRed, kWhite, kBlue};  // top row first
  for (const Rgb& c : fileRows)
    for (int v : {c.r, c.g, c.b}) raster.rgb.push_back(static_cast<unsigned char>(v));
  std::string error;
  ASSERT_TRUE(kelvane::SaveBmp24(raster, files.file("texture.bmp"), &error)) << error;
  SetTextureFile(window, image, files.file("texture.bmp"));
  ExpectQuarters(Shot(window), 100, 100, fileRows);
}

TEST_F(ImageActorTest, TwoImagesInOneWindowEachShowTheirOwnTexture) {
  FlatView(window);
  const int left = AddImage(window, 100, -50, 0);
  const int right = AddImage(window, 100, 50, 0);
  Shot(window);
  const std::vector<Rgb> other = {kBlue, kWhite, kRed, kGreen};
  SetTexture(window, left, 2, 2, 3, Texels(kQuarters, 3));
  SetTexture(window, right, 2, 2, 4, Texels(other, 4));
  const Picture p = Shot(window);
  ExpectQuarters(p, 50, 100, kQuarters);
  ExpectQuarters(p, 150, 100, other);
  // Changing one leaves the other as it was.
  SetTexture(window, left, 2, 2, 3, Texels(other, 3));
  const Picture again = Shot(window);
  ExpectQuarters(again, 50, 100, other);
  ExpectQuarters(again, 150, 100, other);
}

TEST_F(ImageActorTest, AnImageInEachOfTwoWindowsShowsItsTexture) {
  const int second = OpenWindow();
  ASSERT_GE(second, 0);
  ASSERT_NE(second, window);
  FlatView(window);
  FlatView(second);
  const int first = AddImage(window);
  const int other = AddImage(second);
  Shot(window);
  Shot(second);
  const std::vector<Rgb> turned = {kWhite, kBlue, kGreen, kRed};
  // Interleaved: each window's context is made current in turn.
  SetTexture(window, first, 2, 2, 3, Texels(kQuarters, 3));
  SetTexture(second, other, 2, 2, 4, Texels(turned, 4));
  ExpectQuarters(Shot(second), 100, 100, turned);
  ExpectQuarters(Shot(window), 100, 100, kQuarters);
  SetTexture(second, other, 2, 2, 3, Texels(kQuarters, 3));
  ExpectQuarters(Shot(window), 100, 100, kQuarters);
  ExpectQuarters(Shot(second), 100, 100, kQuarters);
}

}  // namespace
