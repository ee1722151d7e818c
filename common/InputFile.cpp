/*
 * Opens an input for reading and turns a failed open into a state and the system's text for it.
 * The constructor does the work through openForReading; of, openDescriptor and open build on it
 * and differ in what stays open: nothing, a bare descriptor or a stdio stream. A descriptor has
 * one owner at a time, and handing it on sets _fd to -1.
 */
#include "InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace kelvane {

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
    // close may overwrite errno, which the constructor reads next to choose the state, so the
    // error is put back afterwards.
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

InputFile InputFile::fromError(int error) {
  InputFile f;
  f._state = error == ENOENT || error == ENOTDIR ? State::Missing
             : error == EISDIR                   ? State::NotAFile
                                                 : State::Unreadable;
  f._reason = std::strerror(error);
  return f;
}

InputFile::InputFile(const std::string& name, bool nonBlocking) : _name(name) {
  _fd = openForReading(name, nonBlocking ? O_NONBLOCK : 0);
  if (_fd < 0) {
    InputFile failed = fromError(errno);
    _state = failed._state;
    _reason = std::move(failed._reason);
    return;
  }
  if (nonBlocking) {
    // Reads block as usual once the file is open.
    const int flags = ::fcntl(_fd, F_GETFL);
    if (flags >= 0) ::fcntl(_fd, F_SETFL, flags & ~O_NONBLOCK);
  }
}

InputFile::InputFile(InputFile&& other) noexcept
    : _state(other._state), _reason(std::move(other._reason)), _name(std::move(other._name)), _fd(other._fd) {
  other._fd = -1;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    close();
    _state = other._state;
    _reason = std::move(other._reason);
    _name = std::move(other._name);
    _fd = other._fd;
    other._fd = -1;
  }
  return *this;
}

InputFile::~InputFile() { close(); }

void InputFile::close() {
  if (_fd >= 0) ::close(_fd);
  _fd = -1;
}

int InputFile::release() {
  const int fd = _fd;
  _fd = -1;
  return fd;
}

InputFile InputFile::of(const std::string& name) {
  // Non-blocking, since opening a named pipe that has no writer would otherwise wait here.
  InputFile f(name, true);
  f.close();
  return f;
}

int InputFile::openDescriptor(const std::string& name, InputFile& why) {
  InputFile f(name);
  // Released before the move, so why carries the state and reason but no descriptor, and the
  // caller alone closes fd.
  const int fd = f.release();
  why = std::move(f);
  return fd;
}

InputFile::FilePtr InputFile::open(const std::string& name, InputFile& why) {
  const int fd = openDescriptor(name, why);
  if (fd < 0) return nullptr;
  FilePtr f(::fdopen(fd, "rb"));
  if (!f) {
    // A failed fdopen leaves fd open and still owned here; errno is read before close can change
    // it.
    why = fromError(errno);
    ::close(fd);
  }
  return f;
}

}  // namespace kelvane
