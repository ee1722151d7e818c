// Scratch files of a fuzz target whose readers take file names: one path per
// process under $TMPDIR (else the memory-backed /dev/shm when it is there,
// since the append paths sync what they write, else /tmp), removed when the
// process exits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fuzz {

// The process's scratch path, named after the program and the process; the
// first call registers its removal (file or folder) at exit. The path lives
// for the whole process: the exit handler needs it after static objects are
// gone.
inline const std::string& scratchPath() {
  static const std::string* path = [] {
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp && *tmp ? tmp : ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    auto* p = new std::string(base + "/kelvane-" + program_invocation_short_name + "-" + std::to_string(::getpid()));
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(*path, ec);
    });
    return p;
  }();
  return *path;
}

// Writes the bytes as the whole file; aborts when it cannot.
inline void writeWholeFile(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || (size && std::fwrite(data, 1, size, f) != size)) std::abort();
  std::fclose(f);
}

}  // namespace fuzz
