// Examples run in order as in one shell; failures name their line and show
// what the example printed.
#include "ExampleRunner.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using kelvane::test::ExampleRunSettings;
using kelvane::test::extractMarkdownExamples;
using kelvane::test::runExamples;
using kelvane::test::TempDir;

namespace {

// Makes both folders up front, since runExamples writes its state file into the one and has bash
// change into the other without creating either. The environment stays empty and the timeout at
// its default.
ExampleRunSettings settingsIn(const TempDir& dir) {
  std::filesystem::create_directories(dir.file("start"));
  std::filesystem::create_directories(dir.file("scratch"));
  ExampleRunSettings settings;
  settings.startDir = dir.file("start");
  settings.scratchDir = dir.file("scratch");
  return settings;
}

// The first example leaves the folder sub and an exported GREETING. The one that changes both ends
// in false, so its changes are dropped, and the last prints "sub hello there []". The brackets are
// empty because local_only was set but not exported.
TEST(ExampleRunner, LaterExamplesStartWhereTheLastGoodOneLeftAndSeeItsExports) {
  TempDir dir;
  const auto found = extractMarkdownExamples(
      "<!-- example -->\n```sh\nmkdir -p sub && cd sub\nexport GREETING='hello there'\nlocal_only=1\n```\n"
      "<!-- example: not run: never -->\n```sh\nexit 3\n```\n"
      "<!-- example -->\n```sh\ncd / && export GREETING=changed\nfalse\n```\n"
      "<!-- example -->\n```sh\necho \"$(basename \"$PWD\") $GREETING [${local_only:-}]\"\n```\n");
  ASSERT_TRUE(found.errors.empty());
  const auto outcomes = runExamples(found.examples, settingsIn(dir));
  // Four blocks give three outcomes: the one marked not run has none, so index 2 is the fourth
  // block.
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_TRUE(outcomes[0].ok()) << outcomes[0].output;
  EXPECT_FALSE(outcomes[1].ok());
  EXPECT_EQ(outcomes[1].exitCode, 1);
  ASSERT_TRUE(outcomes[2].ok()) << outcomes[2].output;
  EXPECT_EQ(outcomes[2].output, "sub hello there []\n");
}

TEST(ExampleRunner, AFailureNamesTheFileAndLineAndShowsBothStreams) {
  TempDir dir;
  const auto found = extractMarkdownExamples(
      "Text.\n\n<!-- example -->\n```sh\necho to-out\necho to-err >&2\nexit 4\necho never\n```\n");
  ASSERT_TRUE(found.errors.empty());
  const auto outcomes = runExamples(found.examples, settingsIn(dir));
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].exitCode, 4);
  EXPECT_EQ(kelvane::test::describeFailure("README.md", outcomes[0], 60),
            "README.md:4: the example ended with status 4; its output:\n  | to-out\n  | to-err\n");
}

TEST(ExampleRunner, AnExampleThatRunsOnIsStoppedAtItsTimeout) {
  TempDir dir;
  auto settings = settingsIn(dir);
  settings.timeoutSeconds = 1;
  const auto found = extractMarkdownExamples("<!-- example -->\n```sh\nsleep 60\n```\n");
  const auto outcomes = runExamples(found.examples, settings);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].timedOut);
  EXPECT_FALSE(outcomes[0].ok());
  // Searching backwards from position 0 can match only at the start, so this compares the
  // beginning of the message and leaves the output after it open.
  EXPECT_EQ(kelvane::test::describeFailure("doc.md", outcomes[0], 1).rfind("doc.md:2: the example did not end within 1 s", 0),
            0u);
}

}  // namespace
