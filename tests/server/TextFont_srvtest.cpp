// The real kelvaneSrv started away from its build folder still draws text:
// from an empty working folder it uses the font sheet beside the program, and
// installed (through the project's own install rules) the copy under
// share/kelvane. A missing font would show a modal message box at the first
// text actor, and the exchange that made it would never be answered.
#include "ServerWindowTest.h"
#include "Subprocess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

using kelvane::test::ExpectServerDrawsText;
using kelvane::test::ServerOptions;
using kelvane::test::TempDir;

TEST(TextFont, StartedFromAnEmptyFolderTheServerUsesTheFontBesideIt) {
  TempDir empty;
  ServerOptions options;
  options.workingDir = empty.path();
  ExpectServerDrawsText(options);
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
  ExpectServerDrawsText(options);
}
