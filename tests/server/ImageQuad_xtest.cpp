#include "BmpFile.h"
#include "CImageQuad.h"
#include "GuiTestSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace {

using kelvane::test::MakeArray;
using kelvane::test::PixelAt;
using kelvane::test::Rgb;
using kelvane::test::ViewWindow;

class ImageQuadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<ViewWindow>(200, 200);
    ASSERT_TRUE(window->ready());
    id = window->AddActor("IMAGE");
    ASSERT_GE(id, 32);
    image = dynamic_cast<CImageQuad*>(window->scene()->GetActor(id));
    ASSERT_NE(image, nullptr);
  }
  bool Set(CParametersMap& in, CParametersMap& out) {
    in.SetInt("actor", id);
    return window->Command("set", in, out);
  }
  std::unique_ptr<ViewWindow> window;
  int id = -1;
  CImageQuad* image = nullptr;
};

TEST_F(ImageQuadTest, SizeProperties) {
  EXPECT_STREQ(image->GetClassName(), "image");
  EXPECT_NE(image->GetTexture(), 0u);
  CParametersMap in, out;
  in.SetFloat("width", 120.5);
  in.SetFloat("height", 30);
  EXPECT_TRUE(Set(in, out));
  EXPECT_FLOAT_EQ(image->GetWidth(), 120.5f);
  EXPECT_FLOAT_EQ(image->GetHeight(), 30.f);

  CParametersMap get, reply;
  get.SetInt("actor", id);
  get.SetInt("get_all", 1);
  EXPECT_TRUE(window->Command("get", get, reply));
  EXPECT_DOUBLE_EQ(reply.GetFloat("width", 0.0), 120.5);
  EXPECT_DOUBLE_EQ(reply.GetFloat("height", 0.0), 30);
  EXPECT_NE(reply.GetArray("origin"), nullptr);
  std::string unused;
  EXPECT_FALSE(reply.GetString("texture_file", &unused));
  EXPECT_EQ(reply.GetArray("texture"), nullptr);

  CParametersMap onlyWidth, reply2;
  onlyWidth.SetInt("actor", id);
  onlyWidth.SetInt("get_width", 1);
  EXPECT_TRUE(window->Command("get", onlyWidth, reply2));
  EXPECT_DOUBLE_EQ(reply2.GetFloat("width", 0.0), 120.5);
  double height = 0;
  EXPECT_FALSE(reply2.GetFloat("height", &height));
}

TEST_F(ImageQuadTest, TexturePropertyTable) {
  struct Case {
    const char* name;
    int rows, texels;
    int w, h;  // 0: absent
    std::string error;
    bool alpha;
  };
  const Case cases[] = {
      {"rgb 4x3", 3, 12, 4, 3, "", false},
      {"rgba 2x2", 4, 4, 2, 2, "", true},
      {"wrong height", 3, 12, 4, 4, "Invalid size of 'texture' array", true},
      {"missing height", 3, 12, 4, 0, "'tex_width' and 'tex_height' parameters are required", true},
  };
  for (const Case& c : cases) {
    CParametersMap in, out;
    auto texture = std::make_unique<CDoubleArray>();
    ASSERT_TRUE(texture->Create(2, c.rows, c.texels));
    in.SetArray("texture", std::move(texture));
    if (c.w) in.SetInt("tex_width", c.w);
    if (c.h) in.SetInt("tex_height", c.h);
    EXPECT_TRUE(Set(in, out)) << c.name;  // "set" succeeds even when a value is refused
    std::string error;
    out.GetString("error", &error);
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(image->HasAlpha(), c.alpha) << c.name;  // a refused texture keeps the old one
  }
}

TEST_F(ImageQuadTest, TextureFileLoadsAnyFormatAndSwitchesBlendingOff) {
  kelvane::test::TempDir dir;
  kelvane::RgbRaster raster;
  raster.width = 2;
  raster.height = 2;
  raster.rgb.assign(12, 200);
  std::string error;
  ASSERT_TRUE(kelvane::SaveBmp24(raster, dir.file("t.bmp"), &error));
  wxImage(2, 2).SaveFile(dir.file("t.png"), wxBITMAP_TYPE_PNG);

  CParametersMap rgba, out0;
  rgba.SetArray("texture", MakeArray({1, 0, 0, 0.5}, 4));
  rgba.SetInt("tex_width", 1);
  rgba.SetInt("tex_height", 1);
  ASSERT_TRUE(Set(rgba, out0));
  ASSERT_TRUE(image->HasAlpha());

  for (const char* name : {"t.bmp", "t.png"}) {
    CParametersMap in, out;
    in.SetString("texture_file", dir.file(name));
    EXPECT_TRUE(Set(in, out));
    std::string err;
    EXPECT_FALSE(out.GetString("error", &err)) << name << ": " << err;
    EXPECT_FALSE(image->HasAlpha()) << name;
  }
  CParametersMap missing, out;
  missing.SetString("texture_file", dir.file("none.bmp"));
  EXPECT_TRUE(Set(missing, out));
  std::string err;
  EXPECT_TRUE(out.GetString("error", &err));
  EXPECT_EQ(err, "Failed to load file");
}

TEST_F(ImageQuadTest, TextureRowZeroLandsAtTheBottom) {
  // The server paints after "add_actor": the quad is drawn, and its texture
  // bound, before the texture arrives.
  window->Grab();
  CParametersMap in, out;
  in.SetFloat("width", 100);
  in.SetFloat("height", 100);
  // Texel order: row 0 (red, green), row 1 (blue, white).
  in.SetArray("texture", MakeArray({1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1}, 3));
  in.SetInt("tex_width", 2);
  in.SetInt("tex_height", 2);
  ASSERT_TRUE(Set(in, out));
  // One level only: the texture is complete with a filter that needs no mipmaps.
  GLint minFilter = 0, magFilter = 0;
  glBindTexture(GL_TEXTURE_2D, image->GetTexture());
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
  EXPECT_EQ(minFilter, GL_NEAREST);
  EXPECT_EQ(magFilter, GL_NEAREST);
  const kelvane::RgbRaster shot = window->Grab();
  // The quad spans pixels 50..149 both ways; the top of the window is y = 0.
  EXPECT_EQ(PixelAt(shot, 75, 125), (Rgb{255, 0, 0}));    // lower left: row 0, texel 0
  EXPECT_EQ(PixelAt(shot, 125, 125), (Rgb{0, 255, 0}));   // lower right: row 0, texel 1
  EXPECT_EQ(PixelAt(shot, 75, 75), (Rgb{0, 0, 255}));     // upper left: row 1
  EXPECT_EQ(PixelAt(shot, 125, 75), (Rgb{255, 255, 255}));
  EXPECT_EQ(PixelAt(shot, 20, 20), (Rgb{0, 0, 0}));
}

TEST_F(ImageQuadTest, OddWidthImageFileIsNotSkewed) {
  // Three texels a row: 9 bytes, not a multiple of four.
  kelvane::RgbRaster raster;
  raster.width = 3;
  raster.height = 3;
  const Rgb colours[9] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {255, 255, 0}, {0, 255, 255},
                          {255, 0, 255}, {128, 64, 32}, {32, 64, 128}, {255, 255, 255}};
  for (const Rgb& c : colours) {
    raster.rgb.push_back(static_cast<unsigned char>(c.r));
    raster.rgb.push_back(static_cast<unsigned char>(c.g));
    raster.rgb.push_back(static_cast<unsigned char>(c.b));
  }
  kelvane::test::TempDir dir;
  std::string error;
  ASSERT_TRUE(kelvane::SaveBmp24(raster, dir.file("odd.bmp"), &error));
  window->Grab();  // drawn once before its texture comes, as in the server
  CParametersMap in, out;
  in.SetFloat("width", 90);
  in.SetFloat("height", 90);
  in.SetString("texture_file", dir.file("odd.bmp"));
  ASSERT_TRUE(Set(in, out));
  const kelvane::RgbRaster shot = window->Grab();
  ASSERT_EQ(shot.width, 200);
  ASSERT_EQ(shot.height, 200);
  // The quad spans pixels 55..144; each texel is 30 pixels. The image's top
  // row lies along the quad's lower edge.
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      const int x = 55 + 30 * col + 15;
      const int y = 144 - 30 * row - 15;  // image row 0 at the bottom of the quad
      EXPECT_EQ(PixelAt(shot, x, y), colours[row * 3 + col]) << "texel " << col << "," << row;
    }
  }
}

}  // namespace

KELVANE_GUI_TEST_MAIN()
