// A temporary folder that is removed with everything in it at scope exit.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kelvane::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return m_path; }
  std::string file(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// Every regular file below dir (its subfolders too), by its path relative to
// dir, with its bytes: what a failed run must leave as it was.
std::map<std::string, std::vector<unsigned char>> snapshotFiles(const std::string& dir);
// The snapshot less the lock files of outputs (".lock", "<name>.lock"): an
// MPI job ended by MPI_Abort is killed, and, as kill -9 does, may leave the
// lock files of the outputs it held (the next run takes them over).
std::map<std::string, std::vector<unsigned char>> withoutLockFiles(
    std::map<std::string, std::vector<unsigned char>> files);

// Whole-file helpers for fixtures.
std::vector<unsigned char> readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::vector<unsigned char>& bytes);
void writeFileText(const std::string& path, const std::string& text);
std::string readFileText(const std::string& path);
bool fileExists(const std::string& path);

}  // namespace kelvane::test
