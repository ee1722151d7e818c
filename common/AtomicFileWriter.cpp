#include "AtomicFileWriter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <sys/stat.h>

namespace kelvane {

AtomicFileWriter::AtomicFileWriter(std::string path) : m_path(std::move(path)) {
  std::string templ = m_path + ".tmpXXXXXX";
  const int fd = ::mkstemp(templ.data());
  if (fd < 0) {
    setError("cannot create a temporary file beside " + m_path);
    return;
  }
  // mkstemp creates 0600; give the file the usual permissions of a new file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  m_tempPath = templ;
  m_file = ::fdopen(fd, "wb");
  if (!m_file) {
    ::close(fd);
    setError("cannot open " + m_tempPath);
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

bool AtomicFileWriter::commit() {
  if (!m_file) return false;
  if (std::ferror(m_file)) setError("cannot write " + m_path);
  if (std::fflush(m_file) != 0) setError("cannot write " + m_path);
  if (m_error.empty() && ::fsync(::fileno(m_file)) != 0 && errno != EINVAL) setError("cannot write " + m_path);
  const int closed = std::fclose(m_file);
  m_file = nullptr;
  if (closed != 0) setError("cannot close " + m_path);
  if (!m_error.empty()) return false;
  if (std::rename(m_tempPath.c_str(), m_path.c_str()) != 0) {
    setError("cannot replace " + m_path);
    return false;
  }
  m_committed = true;
  return true;
}

}  // namespace kelvane
