/*
 * Launches a server under a wrapper script, in a process group of its own, and follows it by
 * polling the log file it writes. Start leaves m_pid set to the wrapper, and the log, wait and
 * stop methods work from that pid and from the temporary folder of the latest attempt. Stop sends
 * SIGTERM to the server process found in the group and falls back to Kill, which ends the whole
 * group. IsRunning is also what reaps an ended wrapper and records its exit status, so m_status is
 * current only after a call to it.
 */
#include "ServerProcess.h"

#include "KelvaneTestClient.h"
#include "Subprocess.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kelvane::test {

namespace {

// A file that cannot be opened gives an empty string, so callers polling a log that does not exist
// yet just see no text.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// May block for up to 30 seconds before the group is killed. The members are destroyed after this
// body, so m_dir outlives the server that writes into it.
ServerProcess::~ServerProcess() {
  if (m_pid > 0) Stop(30);
}

bool ServerProcess::Start(const ServerOptions& options) {
  if (m_pid > 0) Stop();
  // A port found free may be taken before the server binds it: try again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // A new folder for each attempt keeps the "Error starting server" of an earlier attempt out of
    // the log polled below.
    m_dir = std::make_unique<TempDir>();
    m_port = options.port ? options.port : FindFreePort();
    if (m_port == 0) {
      m_lastError = "no free port";
      return false;
    }
    const std::string log = m_dir->file("console.log");
    const std::string out = m_dir->file("stdout.txt");
    const std::string err = m_dir->file("stderr.txt");
    const std::string wrapper = sourcePath("scripts/with-xvfb");
    const std::string program = options.program.empty() ? programPath("server/kelvaneSrv") : options.program;
    const std::string workingDir = options.workingDir.empty() ? programPath("server") : options.workingDir;

    // Everything the child needs is prepared before the fork: it only calls
    // async-signal-safe functions.
    std::map<std::string, std::string> env = options.env;
    // These assignments come after the copy of options.env, so they replace entries a caller gave
    // under the same names.
    env["KELVANE_TEST_PORT"] = std::to_string(m_port);
    env["KELVANE_LOG_FILE"] = log;
    env["KELVANE_TEST_SOCKET_TIMEOUT"] =
        options.socketTimeoutSeconds > 0 ? std::to_string(options.socketTimeoutSeconds) : std::string();
    env["KELVANE_TEST_COMMANDS"] = options.testCommands ? "1" : "";
    // A sanitized server is checked for memory errors, not for leaks at exit:
    // LeakSanitizer's stop-the-world tracer can itself crash among Mesa's
    // rendering threads. Leaks are checked by the in-process GUI tests.
    if (!env.count("ASAN_OPTIONS"))
      if (const char* asan = std::getenv("ASAN_OPTIONS"))
        env["ASAN_OPTIONS"] = std::string(asan) + ":detect_leaks=0";
    std::vector<std::string> envStrings;
    for (const char* const* e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string key = entry.substr(0, entry.find('='));
      // An inherited variable is dropped when env has its key, whatever the value there, so no
      // name reaches the child twice.
      if (!env.count(key)) envStrings.push_back(entry);
    }
    // An empty value is not passed on, and the inherited one is already filtered out, so an empty
    // entry unsets the variable. With testCommands false the child has no KELVANE_TEST_COMMANDS,
    // even if the test process has one.
    for (const auto& [key, value] : env)
      if (!value.empty()) envStrings.push_back(key + "=" + value);
    std::vector<char*> envp;
    // The pointers lead into the strings of envStrings, which must not grow or change between here
    // and execve.
    for (auto& entry : envStrings) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> argv = {const_cast<char*>(wrapper.c_str()), const_cast<char*>(program.c_str()), nullptr};

    const pid_t pid = ::fork();
    if (pid < 0) {
      m_lastError = "fork failed";
      return false;
    }
    if (pid == 0) {
      ::setpgid(0, 0);
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int n = ::open("/dev/null", O_RDONLY);
      // These exit codes reach Start as a process that ended before listening.
      if (o < 0 || e < 0 || n < 0) _exit(127);
      if (::chdir(workingDir.c_str()) != 0) _exit(126);
      ::dup2(n, 0);
      ::dup2(o, 1);
      ::dup2(e, 2);
      ::execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    ::setpgid(pid, pid);
    // The group is set on both sides of the fork, so it exists by now whichever process ran first.
    // Kill signals -m_pid, and FindServerPid compares group ids with m_pid.
    m_pid = pid;
    m_status = -1;

    const auto start = std::chrono::steady_clock::now();
    bool portTaken = false;
    while (Since(start) < options.startSeconds) {
      // The log is read before the process is checked, so a server that has already reported the
      // error and exited leads to the port-taken path, not to the early-end failure.
      const std::string text = Log();
      if (text.find("Server started") != std::string::npos) return true;
      if (text.find("Error starting server") != std::string::npos) {
        portTaken = true;
        break;
      }
      if (!IsRunning()) {
        m_lastError = "kelvaneSrv ended before listening: " + Stderr();
        return false;
      }
      Sleep(0.05);
    }
    if (portTaken && options.port) return true;  // the caller chose the port; the log tells the rest
    if (!portTaken) {
      m_lastError = "kelvaneSrv did not start listening in time: " + Stderr();
      Kill();
      return false;
    }
    // The port came from FindFreePort and was lost to another process: end this server and go
    // round with another folder and port.
    Stop();
  }
  m_lastError = "kelvaneSrv could not listen on a free port";
  return false;
}

std::string ServerProcess::Log() const { return m_dir ? ReadWholeFile(m_dir->file("console.log")) : std::string(); }

std::string ServerProcess::Stderr() const {
  return m_dir ? ReadWholeFile(m_dir->file("stderr.txt")) : std::string();
}

// Rereads the whole log every 20 ms and looks at least once, even with a limit of 0. Passing the
// log size taken before an action as `from` makes only later text match.
bool ServerProcess::WaitForLog(const std::string& text, double seconds, std::size_t from) const {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const std::string log = Log();
    if (log.size() >= from && log.find(text, from) != std::string::npos) return true;
    if (Since(start) > seconds) return false;
    Sleep(0.02);
  }
}

// Occurrences from before the call count too: to wait for one more, pass the earlier count plus
// one.
bool ServerProcess::WaitForCount(const std::string& text, std::size_t count, double seconds) const {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (CountInLog(text) >= count) return true;
    if (Since(start) > seconds) return false;
    Sleep(0.02);
  }
}

// Counts without overlap: "aa" occurs twice in "aaaa". The text must not be empty, because the
// search advances by its length.
std::size_t ServerProcess::CountInLog(const std::string& text) const {
  const std::string log = Log();
  std::size_t count = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
  return count;
}

bool ServerProcess::IsRunning() {
  if (m_pid <= 0) return false;
  int status = 0;
  const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
  if (r == 0) return true;
  // An end by signal is recorded as -1, like a status that was never set.
  if (r == m_pid) m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Once reaped, the pid may be reused by the system, so it is forgotten here and no later signal
  // can reach a stranger.
  m_pid = -1;
  return false;
}

pid_t ServerProcess::FindServerPid() const {
  // The server runs in the wrapper's process group (the wrapper may have
  // replaced itself with it).
  DIR* proc = ::opendir("/proc");
  if (!proc) return -1;
  pid_t found = -1;
  while (dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    // A process may end between readdir and this read; the text is then empty and the entry is
    // skipped.
    const std::string stat = ReadWholeFile("/proc/" + std::string(entry->d_name) + "/stat");
    // The name in parentheses may itself hold parentheses, hence the first "(" and the last ")".
    // In "4242 (kelvaneSrv) S 4200 4200" the text from close + 2 is "S 4200 4200", so pgrp is
    // 4200.
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    if (stat.substr(open + 1, close - open - 1) != "kelvaneSrv") continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    long ppid = 0, pgrp = 0;
    rest >> state >> ppid >> pgrp;
    if (pgrp == m_pid) {
      found = static_cast<pid_t>(pid);
      break;
    }
  }
  ::closedir(proc);
  return found;
}

int ServerProcess::Stop(double seconds) {
  if (!IsRunning()) return m_status;
  const pid_t server = FindServerPid();
  // Only the server is asked to end, not the rest of the group; the loop below then waits for the
  // wrapper.
  if (server > 0) ::kill(server, SIGTERM);
  const auto start = std::chrono::steady_clock::now();
  while (Since(start) < seconds) {
    if (!IsRunning()) return m_status;
    Sleep(0.02);
  }
  m_lastError = "kelvaneSrv did not end after a termination request";
  Kill();
  return -1;
}

// The negative pid signals the whole group, so the server goes down with the wrapper. SIGKILL
// cannot be caught, which is why the wait can be a blocking one.
void ServerProcess::Kill() {
  if (m_pid <= 0) return;
  ::kill(-m_pid, SIGKILL);
  int status = 0;
  ::waitpid(m_pid, &status, 0);
  m_pid = -1;
  m_status = -1;
}

}  // namespace kelvane::test
