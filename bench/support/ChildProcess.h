// Runs a piece of work in a child process, so that its processor time and
// peak memory, read by wait4 when it ends, are its own. The work returns a
// plain record, passed back through a pipe; the child's error stream goes to
// /dev/null.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <type_traits>

namespace kelvane::bench {

template <class Report>
struct ChildRun {
  bool ok = false;
  Report report{};
  double cpuSeconds = 0;  // user + system time of the child
  double peakMB = 0;
};

template <class Report, class Work>
ChildRun<Report> runInChild(Work&& work) {
  static_assert(std::is_trivially_copyable<Report>::value, "the record crosses a pipe as bytes");
  ChildRun<Report> r;
  int fds[2];
  if (pipe(fds) != 0) return r;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return r;
  }
  if (pid == 0) {
    close(fds[0]);
    if (!std::freopen("/dev/null", "w", stderr)) _exit(2);
    const Report rep = work();
    const ssize_t w = write(fds[1], &rep, sizeof rep);
    _exit(w == static_cast<ssize_t>(sizeof rep) ? 0 : 3);
  }
  close(fds[1]);
  const ssize_t n = read(fds[0], &r.report, sizeof r.report);
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return r;
  r.ok = n == static_cast<ssize_t>(sizeof r.report) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
                 usage.ru_stime.tv_usec * 1e-6;
  r.peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  return r;
}

}  // namespace kelvane::bench
