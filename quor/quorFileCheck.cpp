#include "quorFileCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

quorFileCheck quorFileCheck::failed(int error) {
  quorFileCheck c;
  c._state = error == ENOENT || error == ENOTDIR ? State::Missing
             : error == EISDIR                   ? State::NotAFile
                                                 : State::Unreadable;
  c._reason = std::strerror(error);
  return c;
}

namespace {

// A descriptor open for reading, or -1 with errno set (EISDIR for a folder,
// which open() itself accepts for reading).
int openForReading(const std::string& name, int extraFlags) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | extraFlags);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

}  // namespace

quorFileCheck quorFileCheck::of(const std::string& name) {
  const int fd = openForReading(name, O_NONBLOCK);
  if (fd < 0) return failed(errno);
  ::close(fd);
  return quorFileCheck();
}

quorFileCheck::FilePtr quorFileCheck::open(const std::string& name, quorFileCheck& why) {
  why = quorFileCheck();
  const int fd = openForReading(name, 0);
  if (fd < 0) {
    why = failed(errno);
    return nullptr;
  }
  FilePtr f(::fdopen(fd, "rb"));
  if (!f) {
    const int e = errno;
    ::close(fd);
    why = failed(e);
  }
  return f;
}
