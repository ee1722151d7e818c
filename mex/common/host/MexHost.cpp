#include "MexHost.h"

#include "mex.h"

#include <cstdlib>
#include <cstring>
#include <exception>

// Octave's mex.h is guarded by octave_mex_h; MATLAB's declares the
// interrupt query in libut, which has no header of its own.
#if defined(octave_mex_h)
#include "quit.h"
#define KELVANE_HOST_OCTAVE 1
#else
extern "C" bool utIsInterruptPending();
#define KELVANE_HOST_OCTAVE 0
#endif

namespace kelvane::mex {

namespace {

// The host's request to end (Octave's exit exception on SIGTERM), kept from
// the poll that saw it until run() hands it back.
std::exception_ptr g_hostRequest;

}  // namespace

namespace detail {

void copyMessage(char (&buffer)[kMessageCapacity], const char* text) noexcept {
  std::strncpy(buffer, text ? text : "", kMessageCapacity - 1);
  buffer[kMessageCapacity - 1] = '\0';
}

void beginCall() noexcept {
  g_hostRequest = nullptr;
  setInterruptSource(&interruptPending);
}

void raiseHostError(const char* text) {
  if (g_hostRequest) {
    std::exception_ptr request = nullptr;
    std::swap(request, g_hostRequest);
    std::rethrow_exception(request);
  }
  mexErrMsgTxt(text);
  std::abort();  // not reached: the host's error call never returns

}

}  // namespace detail

bool interruptPending() noexcept {
#if KELVANE_HOST_OCTAVE
  if (g_hostRequest) return true;
  if (!octave_signal_caught && octave_interrupt_state <= 0) return false;
  if (octave_interrupt_state > 0 && !octave_signal_caught) octave_signal_caught = 1;
  // Octave answers its pending signals by throwing: an interrupt (Ctrl-C),
  // which the module's error replaces, or its request to end, which run()
  // passes on after the module's objects are gone.
  try {
    octave_quit();
  } catch (const octave::interrupt_exception&) {
    octave_interrupt_state = 0;
    return true;
  } catch (...) {
    g_hostRequest = std::current_exception();
    return true;
  }
  return false;  // a signal Octave only notes (a child's end)
#else
  return utIsInterruptPending();
#endif
}

void atUnload(void (*hook)()) { mexAtExit(hook); }

}  // namespace kelvane::mex
