// Screenshots and view commands of the real kelvaneSrv over TCP: the "rgb"
// reply, the BMP file written beside it, where a scene lands in the picture,
// the automatic file names, "set_size", and the far-to-near drawing of
// transparent meshes.
#include "ByteOrder.h"
#include "ServerWindowTest.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

using kelvane::test::Array;
using kelvane::test::Picture;
using kelvane::test::PictureOf;
using kelvane::test::Reply;
using kelvane::test::Rgb;
using kelvane::test::ServerWindowTest;

namespace {

// A whole 24-bit BMP file read by its headers.
struct BmpFile {
  bool ok = false;
  std::string why;
  int width = 0, height = 0;
  std::vector<Rgb> pixels;  // top row first
};

BmpFile ReadBmp(const std::string& path) {
  BmpFile bmp;
  const std::vector<unsigned char> bytes = kelvane::test::readFileBytes(path);
  kelvane::ByteReader in(bytes.data(), bytes.size(), kelvane::Endian::Little);
  std::uint8_t b = 0, m = 0;
  std::uint32_t fileSize = 0, dataOffset = 0, infoSize = 0, compression = 0, imageSize = 0;
  std::uint16_t reserved1 = 0, reserved2 = 0, planes = 0, bits = 0;
  std::int32_t width = 0, height = 0;
  if (!in.get(b) || !in.get(m) || !in.get(fileSize) || !in.get(reserved1) || !in.get(reserved2) ||
      !in.get(dataOffset) || !in.get(infoSize) || !in.get(width) || !in.get(height) || !in.get(planes) ||
      !in.get(bits) || !in.get(compression) || !in.get(imageSize)) {
    bmp.why = "short header";
    return bmp;
  }
  if (b != 'B' || m != 'M') bmp.why = "no BM signature";
  else if (fileSize != bytes.size()) bmp.why = "file size field " + std::to_string(fileSize);
  else if (infoSize != 40) bmp.why = "information header of " + std::to_string(infoSize);
  else if (planes != 1 || bits != 24 || compression != 0) bmp.why = "not uncompressed 24-bit";
  else if (width <= 0 || height <= 0) bmp.why = "sizes not positive (rows not bottom-up)";
  if (!bmp.why.empty()) return bmp;
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  if (dataOffset < 54 || dataOffset + stride * height > bytes.size()) {
    bmp.why = "pixel rows do not fit the file";
    return bmp;
  }
  bmp.width = width;
  bmp.height = height;
  bmp.pixels.resize(static_cast<std::size_t>(width) * height);
  for (int row = 0; row < height; ++row) {
    const unsigned char* src = bytes.data() + dataOffset + stride * row;  // bottom row first
    for (int x = 0; x < width; ++x)
      bmp.pixels[static_cast<std::size_t>(height - 1 - row) * width + x] =
          Rgb{src[3 * x + 2], src[3 * x + 1], src[3 * x]};
    for (std::size_t pad = static_cast<std::size_t>(width) * 3; pad < stride; ++pad)
      if (src[pad] != 0) bmp.why = "row padding not zero";
  }
  bmp.ok = bmp.why.empty();
  return bmp;
}

std::set<std::string> FilesIn(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

class ViewScreenshotTest : public ServerWindowTest {
 protected:
  // One exchange with the window; the reply's status, "error" and, when
  // asked for, the whole reply.
  struct Answer {
    int status = 0;
    std::string error;
  };
  Answer Send(const std::string& command, const CParametersMap& params, int win = -2, Reply* whole = nullptr) {
    Reply local;
    Reply& reply = whole ? *whole : local;
    EXPECT_TRUE(client.Exchange(win == -2 ? window : win, command, params, &reply)) << client.LastError();
    return Answer{reply.status, reply.String("error")};
  }
  Answer Send(const std::string& command, int win = -2) {
    CParametersMap none;
    return Send(command, none, win);
  }
  Answer SetSize(int width, int height, int win = -2) {
    CParametersMap in;
    in.SetInt("width", width);
    in.SetInt("height", height);
    return Send("set_size", in, win);
  }
  int AddMesh() {
    CParametersMap in;
    in.SetString("class", "mesh");
    Reply reply;
    Send("add_actor", in, -2, &reply);
    int id = -1;
    reply.params.GetInt("actor", &id);
    return id;
  }
  // A mesh of triangles (x, y, z per corner) in one RGBA colour.
  void SetMesh(int actor, const std::vector<double>& corners, std::initializer_list<double> rgba) {
    const int n = static_cast<int>(corners.size() / 3);
    CParametersMap in;
    in.SetInt("actor", actor);
    auto vertices = std::make_unique<CDoubleArray>();
    auto triangles = std::make_unique<CDoubleArray>();
    auto colors = std::make_unique<CDoubleArray>();
    vertices->Create(2, 3, n);
    triangles->Create(2, 3, n / 3);
    colors->Create(2, 4, n);
    for (int i = 0; i < n * 3; ++i) vertices->fValues[i] = corners[i];
    for (int i = 0; i < n; ++i) triangles->fValues[i] = i;
    for (int i = 0; i < n; ++i) {
      int c = 0;
      for (double v : rgba) colors->fValues[4 * i + c++] = v;
    }
    in.SetArray("vertices", std::move(vertices));
    in.SetArray("triangles", std::move(triangles));
    in.SetArray("colors", std::move(colors));
    const Answer answer = Send("set_mesh", in);
    ASSERT_EQ(answer.status, 1) << answer.error;
  }
  Picture Shot(const std::string& filename, Answer* answer = nullptr) {
    // Quoted as a MATLAB-side client sends strings: unquoted, a value is read
    // from its first letter or digit on, which would drop the leading '/'.
    const std::string block = filename.empty() ? std::string() : "filename = '" + filename + "'\n" + '\0';
    Reply reply;
    EXPECT_TRUE(client.Exchange(window, "screenshot", block, &reply)) << client.LastError();
    if (answer) *answer = Answer{reply.status, reply.String("error")};
    const CDoubleArray* rgb = reply.params.GetArray("rgb");
    EXPECT_EQ(reply.status, 1) << reply.String("error");
    EXPECT_NE(rgb, nullptr);
    if (!rgb) return Picture();
    EXPECT_EQ(rgb->nDimensions, 3);
    EXPECT_EQ(rgb->nSizes[2], 3);
    return PictureOf(*rgb);
  }
};

// A triangle near the top-left corner of a 200 x 100 view: x from -100 to
// -60, y from 20 to 50, counter-clockwise as the camera sees it.
const std::vector<double> kCornerTriangle = {-100, 50, 0, -100, 20, 0, -60, 50, 0};

TEST_F(ViewScreenshotTest, NosaveInAnyCaseReturnsThePictureAndWritesNothing) {
  ASSERT_EQ(SetSize(120, 80).status, 1);
  for (const char* name : {"nosave", "NOSAVE", "NoSave"}) {
    SCOPED_TRACE(name);
    Answer answer;
    const Picture picture = Shot(name, &answer);
    EXPECT_EQ(picture.width, 120);
    EXPECT_EQ(picture.height, 80);
    EXPECT_EQ(answer.error, "");
  }
  EXPECT_TRUE(FilesIn(cwd.path()).empty());
}

TEST_F(ViewScreenshotTest, TheBmpFileHoldsTheSamePixelsAsTheRgbReplyAtAnOddWidth) {
  FlatView(window, 301, 151);  // 903 bytes a row: the file pads each row to 904
  const int mesh = AddMesh();
  SetMesh(mesh, {-150, 75, 0, -150, -20, 0, 10, 75, 0}, {40, 200, 120, 255});
  CParametersMap background;
  background.SetArray("color", Array(1, 3, {0.2, 0.4, 0.6}));
  ASSERT_EQ(Send("background", background).status, 1);

  const std::string path = files.file("odd.bmp");
  const Picture picture = Shot(path);
  ASSERT_EQ(picture.width, 301);
  ASSERT_EQ(picture.height, 151);
  const BmpFile bmp = ReadBmp(path);
  ASSERT_TRUE(bmp.ok) << bmp.why;
  ASSERT_EQ(bmp.width, 301);
  ASSERT_EQ(bmp.height, 151);
  int differing = 0;
  std::set<int> colours;
  for (int y = 0; y < bmp.height; ++y)
    for (int x = 0; x < bmp.width; ++x) {
      const Rgb p = picture.At(x, y);
      differing += !(bmp.pixels[static_cast<std::size_t>(y) * bmp.width + x] == p);
      colours.insert(p.r << 16 | p.g << 8 | p.b);
    }
  EXPECT_EQ(differing, 0);
  // Both the background and the triangle are in it.
  EXPECT_EQ(picture.At(2, 2), (Rgb{40, 200, 120}));
  EXPECT_EQ(picture.At(300, 150), (Rgb{51, 102, 153}));
  EXPECT_GE(colours.size(), 2u);
}

TEST_F(ViewScreenshotTest, AnAsymmetricSceneLandsOnTheExpectedPixels) {
  FlatView(window, 200, 100);
  const int mesh = AddMesh();
  SetMesh(mesh, kCornerTriangle, {255, 0, 0, 255});
  // No paint has run since the mesh came: the screenshot draws the scene itself.
  const Picture picture = Shot("nosave");
  ASSERT_EQ(picture.width, 200);
  ASSERT_EQ(picture.height, 100);
  const Rgb red{255, 0, 0}, black{0, 0, 0};
  // Inside the triangle: the top-left corner of the window is (0, 0).
  EXPECT_EQ(picture.At(1, 1), red);
  EXPECT_EQ(picture.At(30, 3), red);
  EXPECT_EQ(picture.At(3, 24), red);
  // Beyond its slanted edge and in the other three corners: background.
  EXPECT_EQ(picture.At(30, 24), black);
  EXPECT_EQ(picture.At(198, 1), black);
  EXPECT_EQ(picture.At(1, 98), black);
  EXPECT_EQ(picture.At(198, 98), black);
  // The triangle's edges: x from 0 to 40, y from 0 to 30.
  int redPixels = 0, minX = 200, maxX = -1, minY = 100, maxY = -1;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x)
      if (picture.At(x, y) == red) {
        ++redPixels;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
  EXPECT_EQ(minX, 0);
  EXPECT_EQ(minY, 0);
  EXPECT_NEAR(maxX, 39, 1);
  EXPECT_NEAR(maxY, 29, 1);
  EXPECT_NEAR(redPixels, 40 * 30 / 2, 40);
}

TEST_F(ViewScreenshotTest, UnnamedScreenshotsSkipExistingFilesAndNeverReuseANumber) {
  kelvane::test::writeFileText(cwd.file("shot0000.bmp"), "kept");
  kelvane::test::writeFileText(cwd.file("shot0001.bmp"), "kept");
  ASSERT_EQ(SetSize(64, 48).status, 1);
  Shot("");
  EXPECT_TRUE(ReadBmp(cwd.file("shot0002.bmp")).ok);
  Shot("");
  EXPECT_TRUE(ReadBmp(cwd.file("shot0003.bmp")).ok);
  // A number once used is not tried again by this view, even when free.
  ASSERT_EQ(std::remove(cwd.file("shot0002.bmp").c_str()), 0);
  Shot("");
  EXPECT_TRUE(ReadBmp(cwd.file("shot0004.bmp")).ok);
  EXPECT_FALSE(kelvane::test::fileExists(cwd.file("shot0002.bmp")));
  EXPECT_EQ(kelvane::test::readFileText(cwd.file("shot0000.bmp")), "kept");
  EXPECT_EQ(kelvane::test::readFileText(cwd.file("shot0001.bmp")), "kept");

  // A new window counts from 0 again and takes the first free name.
  const int second = OpenWindow();
  ASSERT_GE(second, 0);
  ASSERT_EQ(SetSize(64, 48, second).status, 1);
  CParametersMap none;
  EXPECT_EQ(Send("screenshot", none, second).status, 1);
  EXPECT_TRUE(ReadBmp(cwd.file("shot0002.bmp")).ok);
  EXPECT_EQ(FilesIn(cwd.path()),
            (std::set<std::string>{"shot0000.bmp", "shot0001.bmp", "shot0002.bmp", "shot0003.bmp", "shot0004.bmp"}));
}

TEST_F(ViewScreenshotTest, AFileThatCannotBeWrittenIsReportedWithThePictureStillReturned) {
  ASSERT_EQ(SetSize(50, 40).status, 1);
  Answer answer;
  const Picture picture = Shot(files.file("no-such-folder/x.bmp"), &answer);
  EXPECT_EQ(answer.status, 1);
  EXPECT_EQ(answer.error, "Cannot write file");
  EXPECT_EQ(picture.width, 50);
  EXPECT_EQ(picture.height, 40);
  // An existing file is replaced only by a whole new one.
  const std::string path = files.file("again.bmp");
  kelvane::test::writeFileText(path, "old");
  Shot(path);
  const BmpFile bmp = ReadBmp(path);
  EXPECT_TRUE(bmp.ok) << bmp.why;
  EXPECT_EQ(bmp.width, 50);
  EXPECT_EQ(FilesIn(files.path()), (std::set<std::string>{"again.bmp"}));
}

TEST_F(ViewScreenshotTest, SetSizeRefusesSizesThatAreNotPositiveAndKeepsTheWindow) {
  ASSERT_EQ(SetSize(300, 200).status, 1);
  EXPECT_EQ(Shot("nosave").width, 300);
  struct Case {
    const char* width;
    const char* height;
  };
  const Case refused[] = {{"0", "200"}, {"300", "0"}, {"-5", "200"}, {"abc", "200"}, {nullptr, "200"}, {nullptr, nullptr}};
  for (const Case& c : refused) {
    SCOPED_TRACE(std::string(c.width ? c.width : "(none)") + " x " + (c.height ? c.height : "(none)"));
    std::string block;
    if (c.width) block += std::string("width = '") + c.width + "'\n";
    if (c.height) block += std::string("height = '") + c.height + "'\n";
    if (!block.empty()) block += '\0';
    Reply reply;
    ASSERT_TRUE(client.Exchange(window, "set_size", block, &reply)) << client.LastError();
    const Answer answer{reply.status, reply.String("error")};
    EXPECT_EQ(answer.status, -1);
    EXPECT_EQ(answer.error, "width and height must be set to integers > 0");
  }
  // A size no GL drawable can have is refused too, and nothing changes.
  const Answer huge = SetSize(1000000, 200);
  EXPECT_EQ(huge.status, -1);
  EXPECT_NE(huge.error.find("must not exceed"), std::string::npos) << huge.error;
  const Picture after = Shot("nosave");
  EXPECT_EQ(after.width, 300);
  EXPECT_EQ(after.height, 200);
  // The name is matched without regard to case.
  CParametersMap in;
  in.SetInt("width", 160);
  in.SetInt("height", 90);
  EXPECT_EQ(Send("SET_SIZE", in).status, 1);
  const Picture resized = Shot("nosave");
  EXPECT_EQ(resized.width, 160);
  EXPECT_EQ(resized.height, 90);
}

TEST_F(ViewScreenshotTest, SmallViewCommandsAnswerAsDocumented) {
  struct Case {
    const char* command;
    int status;
    const char* error;
  };
  const Case cases[] = {
      {"set_window_title", 1, ""},
      {"refresh", 1, ""},
      {"enable_lighting", 1, ""},
      {"get_cur_roi", -1, "No ROI is defined."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const Answer answer = Send(c.command);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.error, c.error);
  }
}

TEST_F(ViewScreenshotTest, LightingCanBeSwitchedOffAndOnAgain) {
  FlatView(window, 100, 100);
  const int mesh = AddMesh();
  // A square facing the camera over the middle of the view.
  SetMesh(mesh, {-30, -30, 0, 30, -30, 0, 30, 30, 0, -30, -30, 0, 30, 30, 0, -30, 30, 0}, {200, 200, 200, 255});
  const Rgb flat = Shot("nosave").At(50, 50);
  EXPECT_EQ(flat, (Rgb{200, 200, 200}));
  CParametersMap on;
  on.SetInt("enable", 1);
  ASSERT_EQ(Send("enable_lighting", on).status, 1);
  // Lit by no light but the ambient term, the square darkens.
  const Rgb lit = Shot("nosave").At(50, 50);
  EXPECT_LT(lit.r, flat.r);
}

// The server runs in its build folder, where the font sheet lies beside it:
// text shows in the picture (a missing font would stop it with a message box).
TEST_F(ViewScreenshotTest, TextIsDrawnWithTheFontFromTheServersFolder) {
  kelvane::test::ExpectServerDrawsText(kelvane::test::ServerOptions());
}

// Two translucent squares, a red one behind a green one: drawn far to near,
// the near colour lies over the far one. Turning the camera half round puts
// the red one in front, and the order follows.
TEST_F(ViewScreenshotTest, TransparentMeshesAreDrawnFarToNearAndReorderedAfterTheCameraTurns) {
  FlatView(window, 100, 100);
  // Each square is seen from both sides (both windings).
  auto square = [](double z) {
    return std::vector<double>{-30, -30, z, 30, -30, z, 30, 30, z, -30, -30, z, 30, 30, z, -30, 30, z,
                               -30, -30, z, 30, 30, z, 30, -30, z, -30, -30, z, -30, 30, z, 30, 30, z};
  };
  const int red = AddMesh();
  const int green = AddMesh();
  SetMesh(red, square(-10), {255, 0, 0, 128});
  SetMesh(green, square(10), {0, 255, 0, 128});
  CParametersMap on;
  on.SetInt("enable", 1);
  ASSERT_EQ(Send("transparency", on).status, 1);

  // Over black: red at half strength, then green over it.
  const Rgb front = Shot("nosave").At(50, 50);
  EXPECT_NEAR(front.r, 64, 2);
  EXPECT_NEAR(front.g, 128, 2);
  EXPECT_EQ(front.b, 0);

  CParametersMap turn;
  turn.SetInt("actor", 0);
  turn.SetArray("rotation", Array(3, 3, {-1, 0, 0, 0, 1, 0, 0, 0, -1}));
  ASSERT_EQ(Send("set", turn).status, 1);
  const Rgb back = Shot("nosave").At(50, 50);
  EXPECT_NEAR(back.r, 128, 2);
  EXPECT_NEAR(back.g, 64, 2);
  EXPECT_EQ(back.b, 0);
}

}  // namespace
