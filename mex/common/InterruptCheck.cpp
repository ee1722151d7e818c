#include "InterruptCheck.h"

#include "MexError.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kelvane::mex {

namespace {

std::atomic<InterruptSource> g_source{nullptr};

// Test hook: with KELVANE_TEST_INTERRUPT_NOTICE naming a file (a FIFO the
// test reads), the first poll of the process writes one line there, so that
// a test interrupts a call known to be inside its loop. Unset: nothing.
void noticeFirstPoll() {
  static std::atomic<bool> done{false};
  if (done.exchange(true)) return;
  const char* path = std::getenv("KELVANE_TEST_INTERRUPT_NOTICE");
  if (!path || !*path) return;
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  const char line[] = "polling\n";
  [[maybe_unused]] const ssize_t written = ::write(fd, line, sizeof line - 1);
  ::close(fd);
}

}  // namespace

InterruptSource setInterruptSource(InterruptSource source) { return g_source.exchange(source); }

bool InterruptCheck::requested() {
  m_units = 0;
  noticeFirstPoll();
  const InterruptSource source = g_source.load();
  return source && source();
}

void InterruptCheck::poll() {
  if (requested()) throw Error("interrupted.");
}

}  // namespace kelvane::mex
