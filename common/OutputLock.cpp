#include "OutputLock.h"

#include "ProgramExit.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace kelvane {


namespace {

std::string hostName() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || !host[0]) return "localhost";
  return host;
}

std::string realFolder(const std::string& folder) {
  char resolved[PATH_MAX];
  if (!::realpath(folder.c_str(), resolved)) return "";
  return resolved;
}

std::string withSlash(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

// The lock file of a file output, as named to the user and as the registry
// knows it (its folder resolved, so that two names of one folder share it).
void fileLockNames(const std::string& output, std::string& shown, std::string& key) {
  shown = output + ".lock";
  const std::size_t slash = output.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : output.substr(0, slash));
  const std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
  const std::string real = name.empty() ? "" : realFolder(folder);
  key = real.empty() ? shown : withSlash(real) + name + ".lock";
}

void folderLockNames(const std::string& folder, std::string& shown, std::string& key) {
  shown = withSlash(folder) + ".lock";
  const std::string real = realFolder(folder);
  key = real.empty() ? shown : withSlash(real) + ".lock";
}

// The process that holds an flock on the file open as fd, from the system's
// lock table (0 when it is not there: a lock of another host, say).
long holderFromLockTable(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  std::ifstream table("/proc/locks");
  std::string line;
  while (std::getline(table, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:56789 0 EOF"; waiters carry "->".
    std::istringstream in(line);
    std::string number, kind, mode, access, file;
    long pid = 0;
    if (!(in >> number >> kind) || kind != "FLOCK" || !(in >> mode >> access >> pid >> file)) continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(file.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
    if (pid > 0 && inode == static_cast<unsigned long long>(st.st_ino) && major == ::major(st.st_dev) &&
        minor == ::minor(st.st_dev))
      return pid;
  }
  return 0;
}

// The "<process id>@<host>" line of the lock file.
bool holderFromLine(int fd, long& pid, std::string& host) {
  char buffer[512] = {};
  const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
  if (n <= 0) return false;
  const std::string line(buffer, static_cast<std::size_t>(n));
  const std::size_t at = line.find('@');
  const std::size_t end = line.find('\n');
  if (at == std::string::npos || at == 0 || at > 12 || end == std::string::npos || end < at) return false;
  const std::string digits = line.substr(0, at);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
  pid = std::stol(digits);
  host = line.substr(at + 1, end - at - 1);
  return pid > 0;
}

std::mutex g_mutex;
std::map<std::string, std::weak_ptr<OutputLock::Held>>& registry() {
  static std::map<std::string, std::weak_ptr<OutputLock::Held>> held;
  return held;
}

}  // namespace

struct OutputLock::Held {
  std::string key;
  std::string path;  // the lock file (empty when another process of the job holds it)
  int fd = -1;
  pid_t owner = ::getpid();  // a forked child holds nothing of its parent's
  ~Held() {
    release();
    std::lock_guard<std::mutex> guard(g_mutex);
    const auto it = registry().find(key);
    if (it != registry().end() && it->second.expired()) registry().erase(it);
  }
  void release() {
    if (fd >= 0) {
      // The file goes while it is still locked, and only when it is still
      // the one locked.
      struct stat mine {}, named {};
      if (owner == ::getpid() && ::fstat(fd, &mine) == 0 && ::stat(path.c_str(), &named) == 0 &&
          mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
        ::unlink(path.c_str());
      ::close(fd);
      fd = -1;
    }
  }
};

namespace {

// A program that ends through exit (a refusal, a failure) never destroys the
// locks on its stack: their files go here, as at the end of a run.
void releaseAtExit() {
  std::vector<std::shared_ptr<OutputLock::Held>> held;
  {
    std::lock_guard<std::mutex> guard(g_mutex);
    for (const auto& entry : registry())
      if (std::shared_ptr<OutputLock::Held> h = entry.second.lock()) held.push_back(std::move(h));
  }
  for (const std::shared_ptr<OutputLock::Held>& h : held) h->release();
}

// The lock this process holds under key, or null. (A lock is let go, and
// its entry erased, under the mutex: so references are dropped outside it.)
std::shared_ptr<OutputLock::Held> heldUnder(const std::string& key) {
  std::shared_ptr<OutputLock::Held> held;
  {
    std::lock_guard<std::mutex> guard(g_mutex);
    const auto it = registry().find(key);
    if (it != registry().end()) held = it->second.lock();
  }
  if (held && held->owner != ::getpid()) held.reset();  // a forked child's parent's
  return held;
}

bool heldHere(const std::string& key) { return heldUnder(key) != nullptr; }

}  // namespace

OutputLock::OutputLock() = default;
OutputLock::~OutputLock() = default;
OutputLock::OutputLock(OutputLock&&) noexcept = default;
OutputLock& OutputLock::operator=(OutputLock&&) noexcept = default;

OutputLock OutputLock::take(const std::string& shown, const std::string& lockShown, const std::string& key,
                            bool exists, bool lockable, bool writable) {
  OutputLock result;
  if (exists && !lockable) return result;
  result.m_held = heldUnder(key);
  if (result.m_held) return result;
  const std::string refuse = "Cannot write \"" + shown + "\": ";
  // A lock file that its holder removes between our open and our lock is
  // opened again; a few rounds settle any such race.
  for (int round = 0; round < 16; ++round) {
    const int fd = ::open(key.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      // Where no lock file can be made, the output can seldom be written
      // either; the program's write says why. One that can is not written
      // unlocked.
      if (writable)
        result.m_message = refuse + "its lock file " + lockShown + " cannot be created: " + std::strerror(errno) + ".";
      return result;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int reason = errno;
      if (reason != EWOULDBLOCK) {
        result.m_message = refuse + "its lock file " + lockShown + " cannot be locked: " + std::strerror(reason) + ".";
        ::close(fd);
        return result;
      }
      long pid = holderFromLockTable(fd);
      std::string host;
      long linePid = 0;
      std::string who = "another run";
      if (holderFromLine(fd, linePid, host) && pid == 0) {
        pid = linePid;
        if (host != hostName()) who += " (process " + std::to_string(pid) + " on " + host + ")";
      }
      if (pid > 0 && who == "another run") who += " (process " + std::to_string(pid) + ")";
      ::close(fd);
      result.m_holder = pid;
      result.m_message = refuse + who + " is writing it and holds " + lockShown + ".";
      return result;
    }
    struct stat mine {}, named {};
    if (::fstat(fd, &mine) != 0 || ::stat(key.c_str(), &named) != 0 || mine.st_dev != named.st_dev ||
        mine.st_ino != named.st_ino) {
      ::close(fd);
      continue;
    }
    const std::string line = std::to_string(::getpid()) + "@" + hostName() + "\n";
    // The line only helps the refusal of another host's run; a lock file that
    // cannot take it still locks.
    const bool noted = ::ftruncate(fd, 0) == 0 &&
                       ::pwrite(fd, line.data(), line.size(), 0) == static_cast<ssize_t>(line.size());
    (void)noted;
    auto held = std::make_shared<Held>();
    held->key = key;
    held->path = key;
    held->fd = fd;
    static const bool atExit = std::atexit(releaseAtExit) == 0;
    (void)atExit;
    std::lock_guard<std::mutex> guard(g_mutex);
    registry()[key] = held;
    result.m_held = std::move(held);
    return result;
  }
  result.m_message = refuse + "its lock file " + lockShown + " keeps being replaced.";
  return result;
}

OutputLock OutputLock::file(const std::string& output) {
  std::string shown, key;
  fileLockNames(output, shown, key);
  struct stat st {};
  const bool exists = ::stat(output.c_str(), &st) == 0;
  return take(output, shown, key, exists, exists && S_ISREG(st.st_mode),
              exists && ::access(output.c_str(), W_OK) == 0);
}

OutputLock OutputLock::folder(const std::string& folder) {
  std::string shown, key;
  folderLockNames(folder, shown, key);
  struct stat st {};
  const bool exists = ::stat(folder.c_str(), &st) == 0;
  const bool isFolder = exists && S_ISDIR(st.st_mode);
  return take(folder, shown, key, exists, isFolder, isFolder && ::access(folder.c_str(), W_OK) == 0);
}

OutputLock OutputLock::sharedFolder(const std::string& folder) {
  std::string shown, key;
  folderLockNames(folder, shown, key);
  OutputLock result;
  result.m_held = heldUnder(key);
  if (result.m_held) return result;
  auto held = std::make_shared<Held>();
  held->key = key;
  {
    std::lock_guard<std::mutex> guard(g_mutex);
    registry()[key] = held;
  }
  result.m_held = std::move(held);
  return result;
}

bool OutputLock::fileHeldHere(const std::string& output) {
  std::string shown, key;
  fileLockNames(output, shown, key);
  return heldHere(key);
}

bool OutputLock::folderHeldHere(const std::string& folder) {
  std::string shown, key;
  folderLockNames(folder, shown, key);
  return heldHere(key);
}

void OutputLock::holdForTest() {
  const char* pipe = std::getenv("KELVANE_TEST_HOLD_LOCKED");
  if (!pipe || !*pipe) return;
  const int fd = ::open(pipe, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  const std::string line = std::to_string(::getpid()) + "\n";
  if (::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
    // The writing end of a pipe reports an error once no reader is left.
    pollfd p{fd, 0, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
  }
  ::close(fd);
}

std::vector<OutputLock> lockOutputsOrExit(const std::vector<std::string>& outputs) {
  std::vector<OutputLock> locks;
  for (const std::string& output : outputs) {
    locks.push_back(OutputLock::file(output));
    if (locks.back().refused()) {
      const std::string message = locks.back().message();
      locks.clear();  // the lock files taken so far go
      exitWithError(message);
    }
  }
  OutputLock::holdForTest();
  return locks;
}

}  // namespace kelvane
