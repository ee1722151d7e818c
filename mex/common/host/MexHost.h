// The host layer: the one place where a module's failure becomes the host's
// error. A module's entry point hands its whole body to run():
//
//   void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
//     kelvane::mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
//   }
//
// run() catches mex::Error and allocation failures (std::bad_alloc,
// std::length_error), copies the text to a fixed buffer and raises the host's
// error only after the try scope, once every object of the body has been
// destroyed: MATLAB's error call may leave the function without running C++
// destructors. Every other exception passes: Octave's own errors (a failed
// mxCreate*, Ctrl-C) are C++ exceptions that Octave must see.
//
// run() also installs interruptPending() as the kernels' interrupt source
// (InterruptCheck.h): a long loop ends with "<module>: interrupted." on
// Ctrl-C. A request to end the host itself (SIGTERM to Octave) seen by that
// check is handed back to the host in place of the module's error, once the
// body has unwound.
#pragma once

#include "InterruptCheck.h"
#include "MexError.h"

#include <cstddef>
#include <new>
#include <stdexcept>

namespace kelvane::mex {

namespace detail {
constexpr std::size_t kMessageCapacity = 4096;
// Copies text into buffer, cut to its capacity, always ended.
void copyMessage(char (&buffer)[kMessageCapacity], const char* text) noexcept;
// Installs the interrupt source and forgets any host request of an earlier call.
void beginCall() noexcept;
// Raises the host's error with text, or passes on the host's own request to
// end (kept by interruptPending()) when there is one.
[[noreturn]] void raiseHostError(const char* text);
}  // namespace detail

// True when the user asked the host to stop the running call (Ctrl-C, or a
// request to end the host). Octave: its pending-signal state, handled as
// Octave would (octave_quit), with no exception leaving this function;
// MATLAB: utIsInterruptPending(). The host's thread only.
bool interruptPending() noexcept;

template <class Body>
void run(Body&& body) {
  detail::beginCall();
  char message[detail::kMessageCapacity];
  bool failed = false;
  try {
    body();
  } catch (const Error& e) {
    detail::copyMessage(message, e.what());
    failed = true;
  } catch (const std::bad_alloc&) {
    detail::copyMessage(message, kOutOfMemoryText);
    failed = true;
  } catch (const std::length_error&) {
    detail::copyMessage(message, kOutOfMemoryText);
    failed = true;
  }
  if (failed) detail::raiseHostError(message);
}

// Runs hook once when the host unloads the module (clear or exit). Register
// it on every call: registering again is harmless, and a module cleared and
// loaded again starts without the hook.
void atUnload(void (*hook)());

}  // namespace kelvane::mex
