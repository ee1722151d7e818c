// The build-time font generator and the sheet it installs beside the server.
#include "BmpFile.h"
#include "FontSheet.h"
#include "Subprocess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace {

TEST(FontGenerator, WritesTheSheetAndTheBuildTreeHoldsIt) {
  kelvane::test::TempDir dir;
  const std::string out = dir.file("font.bmp");
  const auto result = kelvane::test::runProcess({kelvane::test::programPath("server/fontgen/kelvaneFontGen"), out});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::vector<unsigned char> expected = kelvane::EncodeBmp24(kelvane::RenderFontSheet(16));
  EXPECT_EQ(kelvane::test::readFileBytes(out), expected);
  // The copy the server and the GUI tests load from data/ beside the program.
  EXPECT_EQ(kelvane::test::readFileBytes(kelvane::test::programPath("server/data/font.bmp")), expected);
}

TEST(FontGenerator, FailsWithStatusOneOnUsageErrorsAndUnwritablePaths) {
  const std::string program = kelvane::test::programPath("server/fontgen/kelvaneFontGen");
  const auto noArgs = kelvane::test::runProcess({program});
  EXPECT_EQ(noArgs.exitCode, 1);
  EXPECT_NE(noArgs.err.find("usage"), std::string::npos);
  kelvane::test::TempDir dir;
  const auto badPath = kelvane::test::runProcess({program, dir.file("no/such/dir/font.bmp")});
  EXPECT_EQ(badPath.exitCode, 1);
  EXPECT_FALSE(badPath.err.empty());
}

}  // namespace
