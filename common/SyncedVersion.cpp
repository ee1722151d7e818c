#include "SyncedVersion.h"

#include "AtomicFileWriter.h"
#include "OutputLock.h"
#include "SaveRun.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace kelvane {

namespace {

constexpr const char* kMagic = "kelvane synced version 1";
constexpr std::size_t kMaxBootBytes = 64;
constexpr std::size_t kMaxRecordBytes = 512;

std::string reason() { return errno ? std::strerror(errno) : "unknown error"; }

void split(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = path.rfind('/');
  folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  name = path.substr(slash == std::string::npos ? 0 : slash + 1);
}

class Fd {
 public:
  explicit Fd(int fd) : _fd(fd) {}
  ~Fd() {
    if (_fd >= 0) ::close(_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return _fd; }

 private:
  int _fd;
};

// What the record says of the kept version: the whole file (present), or,
// for a file appended to in place (grown), its synced length and the
// checksum of the kTailBytes before it.
struct Version {
  bool present = false;
  bool grown = false;
  std::uint64_t length = 0;
  std::uint32_t crc = 0;
  bool operator==(const Version& o) const {
    return present == o.present && grown == o.grown && (!present || (length == o.length && crc == o.crc));
  }
};

constexpr std::uint64_t kTailBytes = 1u << 16;

// The CRC-32 of the file's bytes from `from` to `to`. False on a read error
// or when the file ends before `to`.
bool crcOf(int fd, std::uint64_t from, std::uint64_t to, std::uint32_t& out) {
  std::vector<unsigned char> buffer(1u << 16);
  unsigned long crc = ::crc32_z(0L, Z_NULL, 0);
  while (from < to) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), to - from));
    const ssize_t r = ::pread(fd, buffer.data(), want, static_cast<off_t>(from));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    crc = ::crc32_z(crc, buffer.data(), static_cast<std::size_t>(r));
    from += static_cast<std::uint64_t>(r);
  }
  out = static_cast<std::uint32_t>(crc);
  return true;
}

// The tail checksum of the first `length` bytes of the open file.
bool measureTail(int fd, std::uint64_t length, Version& v) {
  v.present = v.grown = true;
  v.length = length;
  return crcOf(fd, length > kTailBytes ? length - kTailBytes : 0, length, v.crc);
}

// The length and CRC-32 of the open file, read to its end. False on a read error.
bool measure(int fd, Version& v) {
  std::vector<unsigned char> buffer(1u << 16);
  unsigned long crc = ::crc32_z(0L, Z_NULL, 0);
  std::uint64_t length = 0;
  for (off_t at = 0;;) {
    const ssize_t r = ::pread(fd, buffer.data(), buffer.size(), at);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) break;
    crc = ::crc32_z(crc, buffer.data(), static_cast<std::size_t>(r));
    length += static_cast<std::uint64_t>(r);
    at += r;
  }
  v.present = true;
  v.length = length;
  v.crc = static_cast<std::uint32_t>(crc);
  return true;
}

// The version at path now: absent, or its length and checksum. False when
// it exists and cannot be read.
bool measurePath(const std::string& path, Version& v) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    v = Version{};
    return errno == ENOENT;
  }
  return measure(fd.get(), v);
}

std::string format(const std::string& boot, const Version& v) {
  std::ostringstream s;
  s << kMagic << "\nboot " << boot << "\n";
  if (v.grown)
    s << "length " << v.length << " " << v.crc << "\n";
  else if (v.present)
    s << "file " << v.length << " " << v.crc << "\n";
  else
    s << "file absent\n";
  return s.str();
}

bool parseNumber(const std::string& text, std::uint64_t max, std::uint64_t& out) {
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  const unsigned long long n = std::strtoull(text.c_str(), nullptr, 10);
  if (errno != 0 || n > max) return false;
  out = n;
  return true;
}

// Reads a record: 1 read, 0 none, -1 not a record of ours.
int readRecord(const std::string& path, std::string& boot, Version& v) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return errno == ENOENT ? 0 : -1;
  std::string text(kMaxRecordBytes + 1, '\0');
  in.read(&text[0], static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxRecordBytes) return -1;
  std::istringstream lines(text);
  std::string magic, bootLine, fileLine, rest;
  if (!std::getline(lines, magic) || magic != kMagic || !std::getline(lines, bootLine) ||
      bootLine.compare(0, 5, "boot ") != 0 || !std::getline(lines, fileLine) || std::getline(lines, rest))
    return -1;
  boot = bootLine.substr(5);
  if (boot.empty() || boot.size() > kMaxBootBytes) return -1;
  v = Version{};
  if (fileLine == "file absent") return 1;
  const bool grown = fileLine.compare(0, 7, "length ") == 0;
  const std::size_t at = grown ? 7 : 5;
  if (!grown && fileLine.compare(0, 5, "file ") != 0) return -1;
  const std::size_t space = fileLine.find(' ', at);
  if (space == std::string::npos) return -1;
  std::uint64_t length = 0, crc = 0;
  if (!parseNumber(fileLine.substr(at, space - at), UINT64_MAX / 2, length) ||
      !parseNumber(fileLine.substr(space + 1), 0xFFFFFFFFu, crc))
    return -1;
  v.present = true;
  v.grown = grown;
  v.length = length;
  v.crc = static_cast<std::uint32_t>(crc);
  return 1;
}

// Writes the record through a synced temporary file renamed onto it; the
// caller syncs the folder.
bool writeRecord(const std::string& path, const std::string& text, std::string& error) {
  std::string temp;
  const int raw = AtomicFileWriter::createTemporary(path, "", temp);
  if (raw < 0) {
    error = "cannot create a temporary file beside " + path + ": " + reason();
    return false;
  }
  Fd fd(raw);
  bool ok = ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            SaveRun::syncDescriptor(fd.get());
  ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    error = "cannot write " + path + ": " + reason();
    ::unlink(temp.c_str());
  }
  return ok;
}

bool unlinkIfThere(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

}  // namespace

std::string SyncedVersion::bootId() {
  // Test hook: a boot id of the test's choosing, so that a test can stand
  // for a power cut between a writer and the next reader.
  if (const char* id = std::getenv("KELVANE_TEST_BOOT_ID")) return std::string(id).substr(0, kMaxBootBytes);
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  if (!std::getline(in, id) || id.size() > kMaxBootBytes) return {};
  return id;
}

std::string SyncedVersion::keptPathFor(const std::string& path) {
  std::string folder, name;
  split(path, folder, name);
  return folder + "." + name + ".synced";
}

std::string SyncedVersion::recordPathFor(const std::string& path) { return path + ".save-synced"; }

namespace {

// Writes the record of path's synced version and syncs it with its folder.
bool recordSynced(const std::string& path, const std::string& boot, const Version& v, std::string& error) {
  if (!writeRecord(SyncedVersion::recordPathFor(path), format(boot, v), error)) return false;
  if (!SaveRun::syncFolderOf(path)) {
    error = "cannot sync the folder of " + path + ": " + reason();
    return false;
  }
  return true;
}

}  // namespace

bool SyncedVersion::keep(const std::string& path, std::string& error) {
  const std::string boot = bootId();
  if (boot.empty()) {
    error = "the system's boot id cannot be read";
    return false;
  }
  const std::string kept = keptPathFor(path);
  if (!unlinkIfThere(kept)) {
    error = "cannot remove " + kept + ": " + reason();
    return false;
  }
  Version v;
  if (::link(path.c_str(), kept.c_str()) == 0) {
    Fd fd(::open(kept.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0 || !SaveRun::syncDescriptor(fd.get()) || !measure(fd.get(), v)) {
      error = "cannot sync " + path + ": " + reason();
      return false;
    }
  } else if (errno != ENOENT) {
    error = "cannot keep " + path + " as " + kept + ": " + reason();
    return false;
  }
  return recordSynced(path, boot, v, error);
}

bool SyncedVersion::keepLength(const std::string& path, std::string& error) {
  const std::string boot = bootId();
  if (boot.empty()) {
    error = "the system's boot id cannot be read";
    return false;
  }
  Version v;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() >= 0) {
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !SaveRun::syncDescriptor(fd.get()) ||
        !measureTail(fd.get(), static_cast<std::uint64_t>(st.st_size), v)) {
      error = "cannot sync " + path + ": " + reason();
      return false;
    }
  } else if (errno != ENOENT) {
    error = "cannot open " + path + ": " + reason();
    return false;
  }
  return recordSynced(path, boot, v, error);
}

bool SyncedVersion::release(const std::string& path, std::string& error) {
  const std::string record = recordPathFor(path);
  if (!unlinkIfThere(record) || !unlinkIfThere(keptPathFor(path))) {
    error = "cannot remove " + record + ": " + reason();
    return false;
  }
  if (!SaveRun::syncFolderOf(path)) {
    error = "cannot sync the folder of " + path + ": " + reason();
    return false;
  }
  return true;
}

SyncedVersion::Outcome SyncedVersion::recover(const std::string& path, bool writer, std::string& note,
                                              std::string& error) {
  note.clear();
  const std::string record = recordPathFor(path), kept = keptPathFor(path);
  std::string boot;
  Version saved;
  const int found = readRecord(record, boot, saved);
  if (found == 0) return Outcome::None;
  if (found < 0) {
    error = "cannot tell what " + record + " holds: it is not a synced-version record of " + path +
            " (left as it is; move it away once " + path + " is known to be whole)";
    return Outcome::Refused;
  }
  const std::string now = bootId();
  if (!now.empty() && boot == now) {
    // Left by a run of this boot, killed or still running: the file stands.
    if (!writer) return Outcome::Kept;
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if ((fd.get() < 0 && errno != ENOENT) || (fd.get() >= 0 && !SaveRun::syncDescriptor(fd.get())) ||
        !SaveRun::syncFolderOf(path)) {
      error = "cannot sync " + path + ": " + reason();
      return Outcome::Refused;
    }
    if (!release(path, error)) return Outcome::Refused;
    return Outcome::Settled;
  }
  // Only a process that holds the output's lock (the file's or its folder's)
  // puts it right: a run that holds it now may be saving. That run, its
  // writer, recovers the file itself; until then it is read as it stands.
  OutputLock fileLock, folderLock;
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  if (!OutputLock::fileHeldHere(path) && !OutputLock::folderHeldHere(folder)) {
    fileLock = OutputLock::file(path);
    if (!fileLock.refused()) folderLock = OutputLock::folder(folder);
    if (fileLock.refused() || folderLock.refused()) return Outcome::Kept;
  }
  // The system stopped since the record was made: the saves after it may be
  // torn. The file goes back to its kept version.
  if (saved.grown) {
    Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    struct stat st;
    Version head;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) < saved.length ||
        !measureTail(fd.get(), saved.length, head) || !(head == saved)) {
      error = "cannot take " + path + " back to its last synced length (" + std::to_string(saved.length) +
              " bytes): it does not match its record " + record + " (both left as they are)";
      return Outcome::Refused;
    }
    const std::uint64_t dropped = static_cast<std::uint64_t>(st.st_size) - saved.length;
    if (dropped > 0 && (::ftruncate(fd.get(), static_cast<off_t>(saved.length)) != 0 ||
                        !SaveRun::syncDescriptor(fd.get()))) {
      error = "cannot cut " + path + " back to its last synced length: " + reason();
      return Outcome::Refused;
    }
    if (!release(path, error)) return Outcome::Refused;
    if (dropped == 0) return Outcome::None;
    note = path + " went back to its last synced length (" + std::to_string(saved.length) + " bytes, " +
           std::to_string(dropped) + " later bytes dropped): the system stopped before they reached the disk.";
    return Outcome::Restored;
  }
  Version current;
  const bool readable = measurePath(path, current);
  if (readable && current == saved) {
    // Already the synced version (it went back before, or nothing replaced it).
    if (!release(path, error)) return Outcome::Refused;
    return Outcome::None;
  }
  if (!saved.present) {
    if (!unlinkIfThere(path) || !release(path, error)) {
      if (error.empty()) error = "cannot remove " + path + ": " + reason();
      return Outcome::Refused;
    }
    note = path + " was saved after its last sync when the system stopped; it was removed, as it had not "
                  "been synced yet (" + record + ").";
    return Outcome::Restored;
  }
  Version held;
  if (!measurePath(kept, held) || !(held == saved)) {
    error = "cannot restore the last synced version of " + path + ": " + kept + " does not match its record " +
            record + " (both left as they are)";
    return Outcome::Refused;
  }
  if (std::rename(kept.c_str(), path.c_str()) != 0 || !SaveRun::syncFolderOf(path)) {
    error = "cannot restore " + path + " from " + kept + ": " + reason();
    return Outcome::Refused;
  }
  if (!release(path, error)) return Outcome::Refused;
  note = path + " went back to its last synced version (" + std::to_string(saved.length) +
         " bytes): the system stopped before its later saves reached the disk.";
  return Outcome::Restored;
}

bool SyncedVersion::recoverForProgram(const std::string& path, bool writer, std::string& message) {
  std::string note, error;
  if (recover(path, writer, note, error) == Outcome::Refused) {
    message = error;
    return false;
  }
  message = note;
  return true;
}

}  // namespace kelvane
