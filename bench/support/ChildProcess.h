// Runs a piece of work, or a program, in a child process, so that its
// processor time and peak memory, read by wait4 when it ends, are its own.
// The work returns a plain record, passed back through a pipe; the child's
// output streams go to /dev/null.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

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

struct ProgramRun {
  bool ok = false;  // ended by itself with status 0
  int status = -1;
  double cpuSeconds = 0;
  double peakMB = 0;
};

// Runs the program argv[0] with the arguments and the environment entries
// added, in workingDir when one is given.
inline ProgramRun runProgramInChild(const std::vector<std::string>& argv,
                                   const std::vector<std::pair<std::string, std::string>>& env = {},
                                   const std::string& workingDir = {}) {
  ProgramRun r;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    if (!workingDir.empty() && chdir(workingDir.c_str()) != 0) _exit(126);
    if (!std::freopen("/dev/null", "w", stderr) || !std::freopen("/dev/null", "w", stdout)) _exit(126);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.ok = r.status == 0;
  r.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
                 usage.ru_stime.tv_usec * 1e-6;
  r.peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return r;
}

// Runs this benchmark program again, a fresh process image as a program run
// is (a forked child would reuse its parent's heap), with the arguments; the
// child writes its record with writeRecord to recordFile.
template <class Report>
ChildRun<Report> runSelfInChild(std::vector<std::string> args, const std::string& recordFile) {
  static_assert(std::is_trivially_copyable<Report>::value, "the record crosses a file as bytes");
  ChildRun<Report> r;
  char self[4096];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return r;
  self[len] = 0;
  args.insert(args.begin(), self);
  std::remove(recordFile.c_str());
  const ProgramRun run = runProgramInChild(args);
  std::FILE* f = std::fopen(recordFile.c_str(), "rb");
  if (!f) return r;
  const bool read = std::fread(&r.report, sizeof r.report, 1, f) == 1;
  std::fclose(f);
  r.ok = run.ok && read;
  r.cpuSeconds = run.cpuSeconds;
  r.peakMB = run.peakMB;
  return r;
}

template <class Report>
bool writeRecord(const Report& report, const std::string& recordFile) {
  std::FILE* f = std::fopen(recordFile.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(&report, sizeof report, 1, f) == 1;
  return std::fclose(f) == 0 && ok;
}

}  // namespace kelvane::bench
