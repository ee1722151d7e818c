// The shell examples of the README and of docs/, run against this build tree:
// an example that no longer works as written is a failing test.
#include "ExampleRunner.h"
#include "KelvaneTestClient.h"
#include "MarkdownExamples.h"
#include "Subprocess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

namespace fs = std::filesystem;
using kelvane::test::TempDir;

namespace {

constexpr double kExampleTimeoutSeconds = 60;

// A stand-in for the top of the source tree: its files, and this build as
// build/release, so that the examples run as written for the top of the tree
// while what they write stays in the temporary folder.
std::string makeTree(const TempDir& dir) {
  const fs::path top = dir.file("tree");
  fs::create_directories(top / "build");
  for (const auto& entry : fs::directory_iterator(KELVANE_SOURCE_DIR)) {
    const std::string name = entry.path().filename().string();
    if (name == "build" || name == ".git" || name == "demo-output" || name == "mexbin") continue;
    fs::create_symlink(entry.path(), top / name);
  }
  fs::create_directory_symlink(KELVANE_BINARY_DIR, top / "build" / "release");
  return top.string();
}

void checkDocument(const std::string& relative) {
  SCOPED_TRACE(relative);
  const auto found = kelvane::test::extractMarkdownExamples(kelvane::test::readFileText(kelvane::test::sourcePath(relative)));
  for (const std::string& error : found.errors) ADD_FAILURE() << relative << ":" << error;

  TempDir dir;
  fs::create_directories(dir.file("scratch"));
  fs::create_directories(dir.file("tmp"));
  fs::create_directories(dir.file("home"));
  kelvane::test::ExampleRunSettings settings;
  settings.startDir = makeTree(dir);
  settings.scratchDir = dir.file("scratch");
  // mktemp and the programs' own files land in the temporary folder.
  // A server an example starts, and the client that talks to it, use a free
  // port of their own instead of 3000.
  settings.env = {{"TMPDIR", dir.file("tmp")},
                  {"HOME", dir.file("home")},
                  {"KELVANE_TEST_PORT", std::to_string(kelvane::test::FindFreePort())}};
  settings.timeoutSeconds = kExampleTimeoutSeconds;
  const auto outcomes = kelvane::test::runExamples(found.examples, settings);

  for (const auto& example : found.examples) {
    if (!example.run) std::cout << relative << ":" << example.line << ": not run: " << example.reason << "\n";
  }
  for (const auto& outcome : outcomes) {
    if (!outcome.ok()) ADD_FAILURE() << kelvane::test::describeFailure(relative, outcome, kExampleTimeoutSeconds);
  }
  std::cout << relative << ": " << outcomes.size() << " examples run, " << found.examples.size() - outcomes.size()
            << " not run\n";
}

TEST(DocExamples, Readme) { checkDocument("README.md"); }

TEST(DocExamples, DocsFolder) {
  std::vector<std::string> documents;
  for (const auto& entry : fs::directory_iterator(kelvane::test::sourcePath("docs"))) {
    if (entry.path().extension() == ".md") documents.push_back("docs/" + entry.path().filename().string());
  }
  ASSERT_FALSE(documents.empty());
  std::sort(documents.begin(), documents.end());
  for (const std::string& document : documents) checkDocument(document);
}

}  // namespace
