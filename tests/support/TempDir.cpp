/*
 * Creates scratch folders for tests and reads, writes and compares the files in them. The text
 * helpers go through the byte helpers, so text is stored and read back without newline conversion.
 * A snapshot maps relative names to whole contents, so two of them compare with ==.
 */
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kelvane::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp needs the six X at the end and overwrites
  // them in place, hence the writable data().
  std::string templ = std::string(base && *base ? base : "/tmp") + "/kelvane-test-XXXXXX";
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  m_path = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports failure without throwing, which a destructor must not do.
  std::filesystem::remove_all(m_path, ec);
}

std::map<std::string, std::vector<unsigned char>> snapshotFiles(const std::string& dir) {
  std::map<std::string, std::vector<unsigned char>> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[std::filesystem::relative(e.path(), dir).string()] = readFileBytes(e.path().string());
  return files;
}

std::map<std::string, std::vector<unsigned char>> withoutLockFiles(
    std::map<std::string, std::vector<unsigned char>> files) {
  const std::string ending = ".lock";
  for (auto it = files.begin(); it != files.end();) {
    const std::string& name = it->first;
    // The size test comes first because the subtraction would wrap for names shorter than five
    // characters.
    const bool lock =
        name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
    // erase returns the next valid iterator; name dangles after it, so lock is computed before.
    it = lock ? files.erase(it) : std::next(it);
  }
  return files;
}

std::vector<unsigned char> readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void writeFileBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void writeFileText(const std::string& path, const std::string& text) {
  writeFileBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
}

std::string readFileText(const std::string& path) {
  const auto bytes = readFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace kelvane::test
