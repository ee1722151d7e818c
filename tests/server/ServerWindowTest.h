// Helpers of the tests that drive windows of the real kelvaneSrv over TCP and
// look at their screenshots: arrays for command blocks, the "rgb" reply as a
// picture, a fixture holding a server, a client and one open window, and
// the pixels a text actor lights.
#pragma once

#include "CDoubleArray.h"
#include "CParametersMap.h"
#include "KelvaneTestClient.h"
#include "ServerProcess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace kelvane::test {

// A rows x cols array holding values in its storage order.
inline std::unique_ptr<CDoubleArray> Array(int rows, int cols, const std::vector<double>& values) {
  auto a = std::make_unique<CDoubleArray>();
  a->Create(2, rows, cols);
  for (std::size_t i = 0; i < values.size(); ++i) a->fValues[i] = values[i];
  return a;
}

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// The "rgb" reply: (width, height, 3), first index fastest, row 0 at the top.
struct Picture {
  int width = 0, height = 0;
  std::vector<double> values;
  Rgb At(int x, int y) const {
    const std::size_t plane = static_cast<std::size_t>(width) * height;
    const std::size_t at = static_cast<std::size_t>(y) * width + x;
    return Rgb{static_cast<int>(values[at]), static_cast<int>(values[at + plane]),
               static_cast<int>(values[at + 2 * plane])};
  }
};

inline Picture PictureOf(const CDoubleArray& rgb) {
  Picture picture;
  picture.width = rgb.nSizes[0];
  picture.height = rgb.nSizes[1];
  picture.values.assign(rgb.fValues, rgb.fValues + rgb.nTotalItems);
  return picture;
}

// A server whose working folder is `cwd` (where unnamed screenshots go, and
// where no font sheet lies), a client connected to it and one open window.
class ServerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerOptions options;
    options.workingDir = cwd.path();
    ASSERT_TRUE(server.Start(options)) << server.LastError();
    ASSERT_TRUE(client.Connect(server.Port())) << client.LastError();
    window = OpenWindow();
    ASSERT_GE(window, 0);
  }
  void TearDown() override {
    client.Close();
    EXPECT_EQ(server.Stop(), 0) << server.Stderr();
  }

  // A new window's id, or -1.
  int OpenWindow() {
    Reply reply;
    int id = -1;
    if (!client.Exchange(-1, "get_num_windows", "", &reply, &id)) return -1;
    return id;
  }
  // The status of one exchange with a window, which must get through.
  int Status(int win, const std::string& command, const CParametersMap& params) {
    Reply reply;
    EXPECT_TRUE(client.Exchange(win, command, params, &reply)) << command << ": " << client.LastError();
    return reply.status;
  }
  // width x height pixels, one world unit a pixel, the origin in the middle,
  // lighting and the 3-D cursor off: colours and places in the picture are exact.
  void FlatView(int win, int width, int height) {
    CParametersMap size;
    size.SetInt("width", width);
    size.SetInt("height", height);
    ASSERT_EQ(Status(win, "set_size", size), 1);
    CParametersMap camera;
    camera.SetInt("actor", 0);
    camera.SetArray("frustum", Array(1, 4, {double(width), double(height), -2000, 2000}));
    ASSERT_EQ(Status(win, "set", camera), 1);
    CParametersMap off;
    off.SetInt("enable", 0);
    ASSERT_EQ(Status(win, "enable_lighting", off), 1);
    ASSERT_EQ(Status(win, "enable_3d_cursor", off), 1);
  }

  TempDir cwd;
  TempDir files;
  ServerProcess server;
  KelvaneTestClient client;
  int window = -1;
};

// Pixels brighter than the background once a text actor is drawn in a new
// 160 x 80 window of the server at `port`; `failure` names the step that did
// not go through (then `lit` is -1).
struct TextPixels {
  int lit = -1;
  std::string failure;
};

inline TextPixels LitPixelsOfText(unsigned short port) {
  TextPixels out;
  const auto failed = [&out](const std::string& why) {
    out.failure = why;
    return out;
  };
  const std::string end(1, '\0');
  KelvaneTestClient client(30);
  if (!client.Connect(port)) return failed("connect: " + client.LastError());
  int id = -1;
  Reply reply;
  if (!client.Exchange(-1, "set_size", "width = 160\nheight = 80\n" + end, &reply, &id))
    return failed("set_size: " + client.LastError());
  if (!client.Exchange(id, "add_actor", "class = text\n" + end, &reply))
    return failed("add_actor: " + client.LastError());
  const std::string actor = reply.String("actor");
  if (actor.empty()) return failed("add_actor: no actor: " + reply.String("error"));
  if (!client.Exchange(id, "set", "actor = " + actor + "\ntext = 'Kelvane'\n" + end, &reply))
    return failed("set: " + client.LastError());
  if (reply.status != 1) return failed("set: status " + std::to_string(reply.status) + ": " + reply.String("error"));
  if (!client.Exchange(id, "screenshot", "filename = nosave\n" + end, &reply))
    return failed("screenshot: " + client.LastError());
  const CDoubleArray* rgb = reply.params.GetArray("rgb");
  if (!rgb) return failed("screenshot: no rgb");
  out.lit = 0;
  for (int i = 0; i < rgb->nTotalItems; ++i) out.lit += rgb->fValues[i] > 100;
  return out;
}

// Starts a server with these options, expects a text actor in it to light
// pixels (so its font sheet was found), and expects it to end cleanly.
inline void ExpectServerDrawsText(const ServerOptions& options) {
  ServerProcess server;
  ASSERT_TRUE(server.Start(options)) << server.LastError();
  const TextPixels text = LitPixelsOfText(server.Port());
  EXPECT_EQ(text.failure, "");
  EXPECT_GT(text.lit, 50);
  EXPECT_EQ(server.Stop(), 0) << server.Stderr();
}

}  // namespace kelvane::test
