/*
 * Opens input files for reading and turns a failure's errno into a state and the system's message.
 * The check and the real open share one helper, which also refuses folders; errno must reach
 * fromError before another call can change it.
 */
#include "quorFileCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

quorFileCheck quorFileCheck::fromError(int error) {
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
  const int error = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (error != 0) {
    ::close(fd);
    // close() may overwrite errno, so the error found above is put back for the caller.
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

quorFileCheck quorFileCheck::of(const std::string& name) {
  // O_NONBLOCK keeps the check from waiting on a FIFO without a writer; openDescriptor passes 0,
  // so there the open waits.
  const int fd = openForReading(name, O_NONBLOCK);
  if (fd < 0) return fromError(errno);
  ::close(fd);
  return quorFileCheck();
}

int quorFileCheck::openDescriptor(const std::string& name, quorFileCheck& why) {
  const int fd = openForReading(name, 0);
  why = fd < 0 ? fromError(errno) : quorFileCheck();
  return fd;
}

quorFileCheck::FilePtr quorFileCheck::open(const std::string& name, quorFileCheck& why) {
  const int fd = openDescriptor(name, why);
  if (fd < 0) return nullptr;
  FilePtr f(::fdopen(fd, "rb"));
  if (!f) {
    why = fromError(errno);
    ::close(fd);
  }
  return f;
}
