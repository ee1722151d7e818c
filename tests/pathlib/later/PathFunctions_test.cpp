// The file-path functions: tables of names and the results they give.
#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

#include "PathFunctions.h"
#include "TempDir.h"

namespace {

TEST(PathFunctions, FileNameAndPath) {
  const struct {
    const char* name;
    const char* path;
    const char* file;
  } cases[] = {
      {"/data/s1/wm.nii.gz", "/data/s1/", "wm.nii.gz"},
      {"wm.nii.gz", "", "wm.nii.gz"},
      {"C:\\data\\s1\\wm.nii", "C:\\data\\s1\\", "wm.nii"},
      {"/data/s1/", "/data/s1/", ""},
      {"a\\b/c", "a\\b/", "c"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileNameToPath(c.name), c.path);
    EXPECT_EQ(PathToFileName(c.name), c.file);
  }
}

TEST(PathFunctions, AbsoluteFromBaseAndRelative) {
  const struct {
    const char* base;
    const char* relative;
    const char* result;
  } cases[] = {
      {"/a/b/c", "../x/y", "/a/b/x/y"},
      {"/a/b/c", "x", "/a/b/c/x"},
      {"/a/b/c", "../../x", "/a/x"},
      {"/a/b/c/", "../x", "/a/b/x"},        // a trailing separator is no component
      {"/a/b/c/", "x", "/a/b/c/x"},
      {"\\a\\b\\c", "..\\x", "/a/b/x"},     // backslashes are separators
      {"/a", "../../../x", "/x"},            // nothing above the root
      {"a/b", "../../../x", "../x"},         // a relative base keeps what it cannot take
      {"/a/b/c", "../..", "/a"},
      {"/a/b/c", "../", "/a/b"},
      {"/a/b/c", "", "/a/b/c"},
      {"/", "x", "/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.relative);
    EXPECT_EQ(AbsolutePath(std::string(c.base), std::string(c.relative)), c.result);
  }
  // No length limit: a result far beyond 2047 characters comes out whole.
  const std::string deep = "/" + std::string(3000, 'd');
  EXPECT_EQ(AbsolutePath(deep, std::string("x/") + std::string(3000, 'e')),
            deep + "/x/" + std::string(3000, 'e'));
}

TEST(PathFunctions, RelativeToABase) {
  const struct {
    const char* base;
    const char* path;
    const char* result;
  } cases[] = {
      {"/a/b/", "/a/b/c/d", "c/d"},
      {"/a/b/c/", "/a/b/x", "../x"},
      {"/A/B/", "/a/b/c", "c"},              // letter case is not compared
      {"/a/b/", "/a/bc/d", "../bc/d"},       // only whole components are shared
      {"/a/b", "/a/b/c", "c"},               // base names a directory
      {"/a/b/", "/a/b", ""},
      {"/x/y/", "/p/q", "../../p/q"},
      {"\\a\\b\\", "\\a\\c", "../c"},
      {"a/b/", "/a/b/c", "/a/b/c"},          // nothing relative joins the two
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " -> " + c.path);
    EXPECT_EQ(RelativePath(std::string(c.base), std::string(c.path)), c.result);
  }
}

TEST(PathFunctions, CanonicalAndWorkingDirectoryForms) {
  kelvane::test::TempDir dir;
  std::filesystem::create_directories(dir.file("a/b"));
  const std::string canonical = std::filesystem::canonical(dir.path()).string();
  EXPECT_EQ(AbsolutePath(dir.file("a/b/../b/./")), canonical + "/a/b");
  std::string error;
  EXPECT_EQ(AbsolutePath(dir.file("missing/x"), &error), "");
  EXPECT_NE(error.find("cannot resolve"), std::string::npos);

  const std::string old = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.file("a"));
  EXPECT_EQ(RelativePath(canonical + "/a/b/f.txt"), "b/f.txt");
  EXPECT_EQ(RelativePath(canonical + "/c.txt"), "../c.txt");
  EXPECT_EQ(RelativePath(std::string("already/relative")), "already/relative");
  std::filesystem::current_path(old);
}

}  // namespace
