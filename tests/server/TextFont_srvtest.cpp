// The real kelvaneSrv started away from its build folder still draws text:
// from an empty working folder it uses the font sheet beside the program, and
// installed (through the project's own install rules) the copy under
// share/kelvane. A missing font would show a modal message box at the first
// text actor, and the exchange that made it would never be answered.
#include "ServerProcess.h"
#include "ServerWindowTest.h"
#include "Subprocess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

using kelvane::test::LitPixelsOfText;
using kelvane::test::ServerOptions;
using kelvane::test::ServerProcess;
using kelvane::test::TempDir;
using kelvane::test::TextPixels;

TEST(TextFont, StartedFromAnEmptyFolderTheServerUsesTheFontBesideIt) {
  TempDir empty;
  ServerOptions options;
  options.workingDir = empty.path();
  ServerProcess server;
  ASSERT_TRUE(server.Start(options)) << server.LastError();
  const TextPixels text = LitPixelsOfText(server.Port());
  EXPECT_EQ(text.failure, "");
  EXPECT_GT(text.lit, 50);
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
  const TextPixels text = LitPixelsOfText(server.Port());
  EXPECT_EQ(text.failure, "");
  EXPECT_GT(text.lit, 50);
  EXPECT_EQ(server.Stop(), 0) << server.Stderr();
}
