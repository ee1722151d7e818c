/*
 * Runs one child process to its end, feeding its input and draining both outputs from a single
 * poll loop, so that neither side stalls on a full pipe. The child leads its own process group,
 * which lets a timeout kill its descendants as well. Failures to create a pipe or to fork throw,
 * while failures in the child before the program starts show up as exit code 127.
 */
#include "Subprocess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace kelvane::test {

namespace {
// Poll only promises room for some bytes; without this flag a long write could still block the
// loop.
void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }
}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (argv.empty()) throw std::invalid_argument("runProcess: no program");
  int inPipe[2], outPipe[2], errPipe[2];
  if (::pipe(inPipe) || ::pipe(outPipe) || ::pipe(errPipe)) throw std::runtime_error("pipe failed");

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(inPipe[0], 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    // The child must not keep its copy of inPipe[1], or its standard input would never reach end
    // of file.
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) ::close(fd);
    // Changed before execvp, so a relative program path containing a slash is resolved from
    // workingDir.
    if (!options.workingDir.empty() && ::chdir(options.workingDir.c_str()) != 0) _exit(127);
    for (const auto& [k, v] : options.env) ::setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    _exit(127);
  }
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  setNonBlocking(inPipe[1]);
  setNonBlocking(outPipe[0]);
  setNonBlocking(errPipe[0]);

  ProcessResult result;
  std::size_t written = 0;
  int inFd = inPipe[1];
  // With no input text, closing at once gives the child an immediate end of file.
  if (options.stdinText.empty()) { ::close(inFd); inFd = -1; }
  bool outOpen = true, errOpen = true;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long>(options.timeoutSeconds * 1000));
  char buf[65536];
  // Ends when both outputs reach end of file, not when the child exits: a descendant holding an
  // output open keeps it going until the deadline.
  while (outOpen || errOpen) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      // The group is killed to include descendants, and the child by pid as well in case it has
      // not made its group yet.
      result.timedOut = true;
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
    if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    const int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
    // On EINTR the revents fields are still 0, so the loop below does nothing and the deadline is
    // checked again.
    if (::poll(fds, n, std::min(ms, 200)) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      // Includes a hang-up without data: read then returns 0, which marks that output as closed.
      if (!fds[i].revents) continue;
      if (fds[i].fd == inFd) {
        const ssize_t w = ::write(inFd, options.stdinText.data() + written, options.stdinText.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 && errno != EAGAIN) written = options.stdinText.size();
        if (written >= options.stdinText.size()) { ::close(inFd); inFd = -1; }
        continue;
      }
      const ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        (fds[i].fd == outPipe[0] ? result.out : result.err).append(buf, static_cast<std::size_t>(r));
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        (fds[i].fd == outPipe[0] ? outOpen : errOpen) = false;
      }
    }
  }
  // Closed before the wait, since a child still reading its input might otherwise never end.
  if (inFd >= 0) ::close(inFd);
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  // After a timeout exitCode stays -1 and signal stays 0, although SIGKILL was sent.
  if (!result.timedOut) {
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
  return result;
}

std::string programPath(const std::string& rel) { return std::string(KELVANE_BINARY_DIR) + "/" + rel; }
std::string sourcePath(const std::string& rel) { return std::string(KELVANE_SOURCE_DIR) + "/" + rel; }

}  // namespace kelvane::test
