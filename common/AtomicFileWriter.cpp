#include "AtomicFileWriter.h"

#include "SaveRun.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <sys/stat.h>
#include <dirent.h>
#include <signal.h>

namespace kelvane {

namespace {

std::string hostName() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || !host[0]) return "localhost";
  std::string h(host);
  // Kept short and free of the separators the names are parsed by.
  for (char& c : h)
    if (c == '/' || c == '-' || c == '@') c = '_';
  return h.substr(0, 32);
}

// "<folder>/" and ".<name>.tmp-" of a target.
void splitTarget(const std::string& target, std::string& folder, std::string& prefix) {
  const std::size_t slash = target.rfind('/');
  folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  prefix = "." + target.substr(slash == std::string::npos ? 0 : slash + 1) + ".tmp-";
}

}  // namespace

int AtomicFileWriter::createTemporary(const std::string& target, const std::string& suffix, std::string& tempPath) {
  std::string folder, prefix;
  splitTarget(target, folder, prefix);
  std::string templ = folder + prefix + std::to_string(::getpid()) + "@" + hostName() + "-XXXXXX" + suffix;
  const int fd = ::mkstemps(templ.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return -1;
  // mkstemp creates 0600; give the file the usual permissions of a new file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  tempPath = templ;
  return fd;
}

int AtomicFileWriter::removeStaleTemporaries(const std::string& target) {
  std::string folder, prefix;
  splitTarget(target, folder, prefix);
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return 0;
  const std::string host = hostName();
  const pid_t self = ::getpid();
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    // <process id>@<host>-XXXXXX[suffix]
    const std::size_t at = name.find('@', prefix.size());
    if (at == std::string::npos || at == prefix.size()) continue;
    const std::string digits = name.substr(prefix.size(), at - prefix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
    if (name.compare(at + 1, host.size() + 1, host + "-") != 0) continue;
    const pid_t writer = static_cast<pid_t>(std::stol(digits));
    if (writer == self || writer <= 0 || ::kill(writer, 0) == 0 || errno != ESRCH) continue;
    if (::unlink((folder + name).c_str()) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

AtomicFileWriter::AtomicFileWriter(std::string path) : m_path(std::move(path)) {
  removeStaleTemporaries(m_path);
  const int fd = createTemporary(m_path, "", m_tempPath);
  if (fd < 0) {
    setError("cannot create a temporary file beside " + m_path);
    return;
  }
  m_file = ::fdopen(fd, "wb");
  if (!m_file) {
    setError("cannot open " + m_tempPath);
    ::close(fd);
  }
}

AtomicFileWriter::~AtomicFileWriter() {
  if (m_file) std::fclose(m_file);
  if (!m_committed && !m_tempPath.empty()) ::unlink(m_tempPath.c_str());
}

void AtomicFileWriter::setError(const std::string& what) {
  if (m_error.empty()) m_error = what + (errno ? std::string(": ") + std::strerror(errno) : "");
}

bool AtomicFileWriter::write(const void* data, std::size_t size) {
  if (!ok()) return false;
  if (size && std::fwrite(data, 1, size, m_file) != size) {
    setError("cannot write " + m_path);
    return false;
  }
  return true;
}

bool AtomicFileWriter::replaceTarget(int fd, const std::string& tempPath, const std::string& target,
                                     std::string& error) {
  // Decided once: a save that renames unsynced keeps the target's synced
  // version first, and one that syncs does so before its rename, never after.
  std::string unkept;
  const bool syncNow = SaveRun::syncDue() || !SaveRun::keepSyncedVersion(target, unkept);
  if (syncNow && !SaveRun::syncDescriptor(fd)) {
    error = "cannot write " + target + ": " + std::strerror(errno);
    return false;
  }
  if (std::rename(tempPath.c_str(), target.c_str()) != 0) {
    error = "cannot replace " + target + ": " + std::strerror(errno);
    return false;
  }
  if (!syncNow) return SaveRun::deferRenamed(target, fd, error);
  if (!SaveRun::syncFolderOf(target)) {
    error = "cannot sync the folder of " + target + ": " + std::strerror(errno);
    return false;
  }
  SaveRun::savedSynced(target);
  return true;
}

bool AtomicFileWriter::commit() {
  if (!m_file) return false;
  // A failed flush sets errno; otherwise errno still holds the reason of the
  // formatted write that failed before.
  if (std::fflush(m_file) != 0 || std::ferror(m_file)) setError("cannot write " + m_path);
  // The descriptor outlives the stream, for the sync after the close (which
  // may report a write error of its own).
  const int fd = m_error.empty() ? ::dup(::fileno(m_file)) : -1;
  if (m_error.empty() && fd < 0) setError("cannot write " + m_path);
  const int closed = std::fclose(m_file);
  m_file = nullptr;
  if (closed != 0) setError("cannot close " + m_path);
  if (!m_error.empty()) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  std::string error;
  const bool replaced = replaceTarget(fd, m_tempPath, m_path, error);
  ::close(fd);
  if (!replaced) {
    m_error = error;
    return false;
  }
  m_committed = true;
  return true;
}

}  // namespace kelvane
