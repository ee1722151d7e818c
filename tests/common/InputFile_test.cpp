// The shared input-file check: the state of a name, the descriptor kept for
// the reader, and that a moved or released descriptor is closed once.
#include "InputFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "TempDir.h"

using kelvane::InputFile;
using kelvane::test::TempDir;

TEST(InputFile, StatesOfNames) {
  TempDir dir;
  std::ofstream(dir.file("file")) << "abc";
  const struct {
    std::string name;
    InputFile::State state;
    const char* reason;
  } cases[] = {
      {dir.file("file"), InputFile::State::Readable, ""},
      {dir.file("none"), InputFile::State::Missing, "No such file or directory"},
      {dir.file("file/below"), InputFile::State::Missing, "Not a directory"},
      {dir.path(), InputFile::State::NotAFile, "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const InputFile f(c.name);
    EXPECT_EQ(f.state(), c.state);
    EXPECT_EQ(f.reason(), c.reason);
    EXPECT_EQ(f.name(), c.name);
    EXPECT_EQ(f.descriptor() >= 0, c.state == InputFile::State::Readable);
  }
}

TEST(InputFile, TheReaderReadsTheFileThatWasChecked) {
  TempDir dir;
  std::ofstream(dir.file("file")) << "first";
  InputFile f(dir.file("file"));
  ASSERT_TRUE(f.readable());
  // The name now holds another file; the descriptor still reads the checked one.
  ASSERT_EQ(::rename(dir.file("file").c_str(), dir.file("old").c_str()), 0);
  std::ofstream(dir.file("file")) << "second";
  char text[6] = {};
  EXPECT_EQ(::read(f.descriptor(), text, 5), 5);
  EXPECT_STREQ(text, "first");
  // Moved, the descriptor has one owner; released, it is the caller's to close.
  InputFile moved(std::move(f));
  EXPECT_EQ(f.descriptor(), -1);
  const int fd = moved.release();
  EXPECT_EQ(moved.descriptor(), -1);
  EXPECT_GE(::fcntl(fd, F_GETFD), 0);
  EXPECT_EQ(::close(fd), 0);
}

TEST(InputFile, APipeWithoutWriterIsCheckedWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  EXPECT_TRUE(InputFile::of(dir.file("pipe")).readable());
  EXPECT_EQ(InputFile::of(dir.file("pipe")).descriptor(), -1);
}
