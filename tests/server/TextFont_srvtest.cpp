// The real kelvaneSrv started away from its build folder still draws text:
// from an empty working folder it uses the font sheet beside the program, and
// installed (through the project's own install rules) the copy under
// share/kelvane. A missing font would show a modal message box at the first
// text actor, and the exchange that made it would never be answered.
#include "KelvaneTestClient.h"
#include "ServerProcess.h"
#include "Subprocess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

using kelvane::test::KelvaneTestClient;
using kelvane::test::Reply;
using kelvane::test::ServerOptions;
using kelvane::test::ServerProcess;
using kelvane::test::TempDir;

namespace {

const std::string kEnd(1, '\0');

// Pixels brighter than the background after a text actor is drawn.
int LitPixelsOfText(unsigned short port) {
  KelvaneTestClient client(30);
  if (!client.Connect(port)) return -1;
  int id = -1;
  Reply reply;
  if (!client.Exchange(-1, "set_size", "width = 160\nheight = 80\n" + kEnd, &reply, &id)) return -1;
  if (!client.Exchange(id, "add_actor", "class = text\n" + kEnd, &reply)) return -1;
  const std::string actor = reply.String("actor");
  if (actor.empty()) return -1;
  if (!client.Exchange(id, "set", "actor = " + actor + "\ntext = 'Kelvane'\n" + kEnd, &reply)) return -1;
  if (!client.Exchange(id, "screenshot", "filename = nosave\n" + kEnd, &reply)) return -1;
  const CDoubleArray* rgb = reply.params.GetArray("rgb");
  if (!rgb) return -1;
  int lit = 0;
  for (int i = 0; i < rgb->nTotalItems; ++i) lit += rgb->fValues[i] > 100;
  return lit;
}

}  // namespace

TEST(TextFont, StartedFromAnEmptyFolderTheServerUsesTheFontBesideIt) {
  TempDir empty;
  ServerOptions options;
  options.workingDir = empty.path();
  ServerProcess server;
  ASSERT_TRUE(server.Start(options)) << server.LastError();
  EXPECT_GT(LitPixelsOfText(server.Port()), 50);
  EXPECT_EQ(server.Stop(), 0) << server.Stderr();
}

TEST(TextFont, InstalledTheServerUsesTheFontInstalledWithIt) {
  TempDir prefix;
  const kelvane::test::ProcessResult install = kelvane::test::runProcess(
      {KELVANE_CMAKE_COMMAND, "-DCMAKE_INSTALL_PREFIX=" + prefix.path(),
       "-P", kelvane::test::programPath("server/cmake_install.cmake")});
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  ASSERT_TRUE(kelvane::test::fileExists(prefix.file("share/kelvane/font.bmp")));
  ASSERT_FALSE(kelvane::test::fileExists(prefix.file("bin/data/font.bmp")));

  TempDir elsewhere;
  ServerOptions options;
  options.workingDir = elsewhere.path();
  options.program = prefix.file("bin/kelvaneSrv");
  ServerProcess server;
  ASSERT_TRUE(server.Start(options)) << server.LastError();
  EXPECT_GT(LitPixelsOfText(server.Port()), 50);
  EXPECT_EQ(server.Stop(), 0) << server.Stderr();
}
