// The temporary files of whole-file saves: recognisable (hidden, with the
// writer's process id and host), and the leftovers of a writer killed in the
// middle of a save removed by the next save to the same target, while files
// of live writers, of other hosts and of other targets stay.
#include "AtomicFileWriter.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace kelvane;

namespace {

std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

std::string host() {
  char h[256] = {};
  ::gethostname(h, sizeof h - 1);
  std::string s(h);
  for (char& c : s)
    if (c == '/' || c == '-' || c == '@') c = '_';
  return s.substr(0, 32);
}

// A writer killed between its writes and its commit, as kill -9 stops one.
pid_t killedWriter(const std::string& target) {
  const pid_t child = ::fork();
  if (child == 0) {
    AtomicFileWriter w(target);
    w.write(std::string(100000, 'x'));
    std::fflush(w.file());
    ::raise(SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  return child;
}

TEST(AtomicFileWriterTemporaries, NamedHiddenWithTheWritersProcessAndHost) {
  test::TempDir dir;
  const std::string target = dir.file("db.pdb");
  AtomicFileWriter w(target);
  ASSERT_TRUE(w.ok()) << w.error();
  const std::set<std::string> names = namesIn(dir.path());
  ASSERT_EQ(names.size(), 1u);
  const std::string prefix = ".db.pdb.tmp-" + std::to_string(::getpid()) + "@" + host() + "-";
  EXPECT_EQ(names.begin()->rfind(prefix, 0), 0u) << *names.begin();
  EXPECT_EQ(names.begin()->size(), prefix.size() + 6);
  ASSERT_TRUE(w.commit());
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"db.pdb"});
}

TEST(AtomicFileWriterTemporaries, TheNextSaveRemovesLeftoversOfWritersThatAreGone) {
  test::TempDir dir;
  const std::string target = dir.file("db.pdb");
  const pid_t dead = killedWriter(target);
  const std::string deadPrefix = ".db.pdb.tmp-" + std::to_string(dead) + "@" + host() + "-";
  std::set<std::string> names = namesIn(dir.path());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names.begin()->rfind(deadPrefix, 0), 0u);
  EXPECT_EQ(std::filesystem::file_size(dir.file(*names.begin())), 100000u);

  // Files that are not leftovers of a gone writer on this host, or that
  // belong to another target, are not touched.
  const std::string self = std::to_string(::getpid());
  const std::vector<std::string> kept = {
      ".db.pdb.tmp-" + self + "@" + host() + "-abcdef",      // this process: a save in progress
      ".db.pdb.tmp-" + std::to_string(dead) + "@otherhost-abcdef",  // another host's writer
      ".other.pdb.tmp-" + std::to_string(dead) + "@" + host() + "-abcdef",  // another target
      "db.pdb.tmpQWERTY",                                    // not ours at all
      ".db.pdb.tmp-12ab@" + host() + "-abcdef",              // no process id
  };
  for (const std::string& k : kept) test::writeFileText(dir.file(k), "keep");

  AtomicFileWriter w(target);
  ASSERT_TRUE(w.write(std::string("new")));
  ASSERT_TRUE(w.commit());
  names = namesIn(dir.path());
  for (const std::string& n : names) EXPECT_NE(n.rfind(deadPrefix, 0), 0u) << n;
  for (const std::string& k : kept) EXPECT_EQ(names.count(k), 1u) << k;
  EXPECT_EQ(test::readFileText(target), "new");
}

TEST(AtomicFileWriterTemporaries, ASuffixIsKeptAndTheFileIsOpenForWriting) {
  test::TempDir dir;
  std::string temp;
  const int fd = AtomicFileWriter::createTemporary(dir.file("vol.nii"), ".nii.gz", temp);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::write(fd, "abc", 3), 3);
  ::close(fd);
  EXPECT_EQ(temp.substr(temp.size() - 7), ".nii.gz");
  EXPECT_EQ(std::filesystem::path(temp).filename().string().rfind(".vol.nii.tmp-", 0), 0u);
  EXPECT_EQ(AtomicFileWriter::removeStaleTemporaries(dir.file("vol.nii")), 0);  // its writer is alive
  EXPECT_EQ(test::readFileText(temp), "abc");
}

}  // namespace
