// Code with a path chosen by the processor (vector instructions where the
// host has them) also has a portable path, which every host can run. Tests
// force the portable path to run the same tables through both, on hosts that
// would otherwise always take the vector one:
//
//   { kelvane::ScopedPortablePaths portable;  ...  }   // within a test
//   KELVANE_PORTABLE_PATHS=1                           // a whole process
//
// The setting is per program or loaded module (each has its own), read by
// the code on every call that chooses.
#pragma once

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace kelvane {

namespace detail {
inline std::atomic<bool>& portablePathsFlag() {
  static std::atomic<bool> flag{[] {
    const char* value = std::getenv("KELVANE_PORTABLE_PATHS");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
  }()};
  return flag;
}
}  // namespace detail

// Whether processor-specific paths are set aside for the portable ones.
inline bool portablePathsForced() { return detail::portablePathsFlag().load(std::memory_order_relaxed); }

// Sets the choice; returns the previous one.
inline bool forcePortablePaths(bool forced) { return detail::portablePathsFlag().exchange(forced); }

// Forces the portable paths (or not) for its lifetime, then restores.
class ScopedPortablePaths {
 public:
  explicit ScopedPortablePaths(bool forced = true) : m_previous(forcePortablePaths(forced)) {}
  ~ScopedPortablePaths() { forcePortablePaths(m_previous); }
  ScopedPortablePaths(const ScopedPortablePaths&) = delete;
  ScopedPortablePaths& operator=(const ScopedPortablePaths&) = delete;

 private:
  bool m_previous;
};

}  // namespace kelvane
