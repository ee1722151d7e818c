// The one failure type of the modules. Kernels and gateways throw it; the host
// layer (host/MexHost.h) turns it into the host's error, text as written.
// Texts never name the module: Octave prefixes "<module>: " itself.
#pragma once

#include <exception>
#include <string>

namespace kelvane::mex {

class Error : public std::exception {
 public:
  // printf-style: Error("Arg %d must be a real scalar.", 6).
  explicit Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A text taken as is (it may hold '%').
  static Error verbatim(std::string text);

  const char* what() const noexcept override { return m_text.c_str(); }

 private:
  Error() = default;
  std::string m_text;
};

// The text of allocation failures that reach the host layer.
inline constexpr const char* kOutOfMemoryText = "Out of memory.";

}  // namespace kelvane::mex
