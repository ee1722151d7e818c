#include "HeldRun.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelvane::test {

HeldRun::HeldRun(const std::vector<std::string>& argv, ProcessOptions options) {
  const std::string pipe = m_dir.file("hold");
  if (::mkfifo(pipe.c_str(), 0600) != 0) return;
  // Open before the program starts (it opens its end and writes once a
  // reader is there); never inherited, so that closing it here releases it.
  m_fd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (m_fd < 0) return;
  options.env["KELVANE_TEST_HOLD_LOCKED"] = pipe;
  m_thread = std::thread([this, argv, options] {
    m_result = runProcess(argv, options);
    m_ended = true;
  });
  // Until the line arrives, or the program ends without it; the cap only
  // keeps a broken test from hanging.
  const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(static_cast<long>(options.timeoutSeconds));
  std::string line;
  while (!m_ended && std::chrono::steady_clock::now() < cap) {
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN)) continue;
    char c;
    while (::read(m_fd, &c, 1) == 1) {
      if (c == '\n') {
        m_pid = std::stol("0" + line);
        return;
      }
      line += c;
    }
  }
}

const ProcessResult& HeldRun::release() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  if (m_thread.joinable()) m_thread.join();
  return m_result;
}

HeldRun::~HeldRun() { release(); }

LockHolder::LockHolder(const std::function<OutputLock()>& take) {
  int ready[2], release[2];
  if (::pipe(ready) != 0) return;
  if (::pipe(release) != 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    {
      OutputLock lock = take();
      const char state = lock.held() ? 'h' : 'n';
      if (::write(ready[1], &state, 1) != 1) std::_Exit(2);
      char c;
      while (::read(release[0], &c, 1) > 0) {
      }
    }  // let go as a run that ends lets go
    std::_Exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  m_pid = pid;
  m_release = release[1];
  char state = 0;
  m_held = ::read(ready[0], &state, 1) == 1 && state == 'h';
  ::close(ready[0]);
}

LockHolder::~LockHolder() { release(); }

void LockHolder::release() {
  if (m_release >= 0) ::close(m_release);
  m_release = -1;
  wait();
}

void LockHolder::kill() {
  if (m_pid > 0) ::kill(static_cast<pid_t>(m_pid), SIGKILL);
  wait();
}

void LockHolder::wait() {
  if (m_pid <= 0) return;
  int status = 0;
  ::waitpid(static_cast<pid_t>(m_pid), &status, 0);
  m_pid = -1;
}

}  // namespace kelvane::test
