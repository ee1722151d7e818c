// How a long loop notices that the user asked to stop (Ctrl-C) without
// knowing the host. A loop whose length the caller controls counts its work
// on an InterruptCheck; every kUnitsPerPoll units (well under 0.1 s of
// arithmetic) the check asks the interrupt source, and once the user asked to
// stop it throws Error("interrupted."), which the host shows as
// "<module>: interrupted.". A kernel writes its outputs only after its loop
// (or into outputs the host discards with the error), so nothing is left
// half-written.
//
// The source is the host layer's (MexHost.h installs it for every module
// call); without one (kernel tests) nothing is ever interrupted. Checks run
// on the host's thread only: the source asks the host.
#pragma once

#include <cstddef>

namespace kelvane::mex {

using InterruptSource = bool (*)();

// Sets the process's interrupt source (nullptr: none); returns the previous.
InterruptSource setInterruptSource(InterruptSource source);

class InterruptCheck {
 public:
  static constexpr std::size_t kUnitsPerPoll = 65536;

  // Counts `units` of work (about one pass of an inner loop's body each).
  void add(std::size_t units = 1) {
    m_units += units;
    if (m_units >= kUnitsPerPoll) poll();
  }
  // Asks the source now; throws Error("interrupted.") when asked to stop.
  void poll();
  // Asks the source now and tells, without throwing (for a loop in a
  // library that stops when a callback says so).
  bool requested();

 private:
  std::size_t m_units = 0;
};

}  // namespace kelvane::mex
