// Whether a file a program is about to read can be read, and if not, why in
// the system's words. The programs tell a missing file (which for an
// optional input means "go on without it") from one that is there but
// cannot be read (a folder in its place, a mode the running user lacks),
// which is always refused: starting over from nothing would silently
// replace a user's result.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

class quorFileCheck {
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

  // Opens the file for reading and closes it again; a named pipe is not
  // waited on.
  static quorFileCheck of(const std::string& name);
  // Opens the file for binary reading: the open file, or null with why.
  static FilePtr open(const std::string& name, quorFileCheck& why);
  // The same as a descriptor (closed on exec), or -1 with why.
  static int openDescriptor(const std::string& name, quorFileCheck& why);
  // The state and reason of a failed open's errno.
  static quorFileCheck fromError(int error);

  State state() const { return _state; }
  bool readable() const { return _state == State::Readable; }
  bool missing() const { return _state == State::Missing; }
  // The system's text for the failure ("No such file or directory", "Is a
  // directory", "Permission denied"); empty when readable.
  const std::string& reason() const { return _reason; }

 private:
  State _state = State::Readable;
  std::string _reason;
};
