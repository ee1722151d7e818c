// An input file opened by name, and whether it could be: the one notion of
// "missing or unusable" every reader shares. The programs tell a missing
// file (which for an optional input means "go on without it") from one that
// is there but cannot be read (a folder in its place, a mode the running user
// lacks), which is always refused: starting over from nothing would silently
// replace a user's result. The open descriptor is kept, so that a reader
// reads the very file that was checked instead of opening the name again.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace kelvane {

class InputFile {
 public:
  enum class State {
    Readable,
    Missing,     // no such file (or a path component is not a folder)
    NotAFile,    // a folder stands in the file's place
    Unreadable,  // there, but the system refuses to open it
  };
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  using FilePtr = std::unique_ptr<std::FILE, Closer>;

  InputFile() = default;
  // Opens the file for reading (closed on exec); with nonBlocking a named
  // pipe is not waited on.
  explicit InputFile(const std::string& name, bool nonBlocking = false);
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Opens the file and closes it again: only the state is kept.
  static InputFile of(const std::string& name);
  // Opens the file for binary reading: the open file, or null with why.
  static FilePtr open(const std::string& name, InputFile& why);
  // The same as a descriptor (closed on exec, now the caller's), or -1 with why.
  static int openDescriptor(const std::string& name, InputFile& why);
  // The state and reason of a failed open's errno.
  static InputFile fromError(int error);

  State state() const { return _state; }
  bool readable() const { return _state == State::Readable; }
  bool missing() const { return _state == State::Missing; }
  // The system's text for the failure ("No such file or directory", "Is a
  // directory", "Permission denied"); empty when readable.
  const std::string& reason() const { return _reason; }
  const std::string& name() const { return _name; }
  // The open descriptor (-1 when not open); release() hands it over.
  int descriptor() const { return _fd; }
  int release();

 private:
  void close();

  State _state = State::Readable;
  std::string _reason;
  std::string _name;
  int _fd = -1;
};

}  // namespace kelvane
