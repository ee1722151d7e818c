/*
 * Batches the fsyncs of a process's saves. While a run is current, syncOrDefer queues a duplicate
 * descriptor under the save's path until due() says otherwise; that save then syncs itself, and
 * savedSynced calls syncAll to settle the queue, sync the folders and release the kept versions.
 * Without a current run a save is synced at once. m_mutex guards the queue and the sets and is not
 * held while files are synced. The first failure stays in m_failure, where finish() finds it.
 */
#include "SaveRun.h"

#include "SyncedVersion.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace kelvane {

namespace {

// Runs nest: a new one remembers the one it displaces and puts it back when destroyed, so they
// must end in reverse order.
std::atomic<SaveRun*> g_current{nullptr};

// A run holds at most this many deferred saves; the next save syncs them all.
constexpr std::size_t kMaxDeferred = 64;

// "a/b" gives "a", "b" gives "." and "/b" gives "/". A trailing slash names the folder itself:
// "a/" gives "a", which syncAll relies on.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// errno can be 0 here, because syncDescriptor clears it and a sync hook may fail without setting
// it.
std::string reason() { return errno ? std::strerror(errno) : "the sync failed"; }

// A descriptor that a deferred save keeps until it is settled or replaced.
using SharedFd = std::shared_ptr<int>;
SharedFd shareFd(int fd) {
  return SharedFd(new int(fd), [](int* p) {
    if (*p >= 0) ::close(*p);
    delete p;
  });
}

}  // namespace

SaveRun::Hooks SaveRun::systemHooks() {
  // Test hook: KELVANE_TEST_SAVE_CLOCK_STEP_MS (1 to 3600000) makes the run's
  // clock a counter that moves by that much at every reading, so that which
  // saves sync depends on the program's saves alone, not on its speed.
  const char* step = std::getenv("KELVANE_TEST_SAVE_CLOCK_STEP_MS");
  if (step && *step && std::strlen(step) <= 7 && std::strspn(step, "0123456789") == std::strlen(step)) {
    const long ms = std::strtol(step, nullptr, 10);
    if (ms >= 1) {
      auto ticks = std::make_shared<std::atomic<long long>>(0);
      // With a step of 500 the readings are 0, 500, 1000 ms and so on.
      return {[ticks, ms] { return Clock::time_point(std::chrono::milliseconds(ms * ticks->fetch_add(1))); },
              [](int fd) { return ::fsync(fd); }};
    }
  }
  return {[] { return Clock::now(); }, [](int fd) { return ::fsync(fd); }};
}

std::chrono::seconds SaveRun::intervalFromEnvironment() {
  const char* text = std::getenv("KELVANE_SAVE_SYNC_SECONDS");
  // Four digits at most: "3600" is accepted, "3601" falls back to the default, and "0" makes every
  // save due.
  if (!text || !*text || std::strlen(text) > 4 || std::strspn(text, "0123456789") != std::strlen(text))
    return std::chrono::seconds(kDefaultIntervalSeconds);
  const long seconds = std::strtol(text, nullptr, 10);
  return std::chrono::seconds(seconds <= 3600 ? seconds : kDefaultIntervalSeconds);
}

SaveRun::SaveRun(std::chrono::milliseconds interval, Hooks hooks)
    : m_interval(interval), m_hooks(std::move(hooks)), m_lastSync(m_hooks.now()) {
  m_previous = g_current.exchange(this);
}

SaveRun::~SaveRun() {
  std::string ignored;
  bool kept;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    kept = !m_kept.empty();
  }
  // pending() locks m_mutex itself, so the block above must have let go of it. The run is still
  // current here, so its own sync hook is used.
  if (pending() > 0 || kept) syncAll(ignored);
  g_current.store(m_previous);
}

SaveRun* SaveRun::current() { return g_current.load(); }

std::size_t SaveRun::pending() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_deferred.size();
}

bool SaveRun::due() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The clock is read last, and not at all when the interval is zero or the queue is full; with
  // the counter clock each reading moves time on.
  return m_interval.count() <= 0 || m_deferred.size() >= kMaxDeferred || m_hooks.now() - m_lastSync >= m_interval;
}

bool SaveRun::syncDue() {
  SaveRun* run = current();
  return !run || run->due();
}

bool SaveRun::syncDescriptor(int fd) {
  SaveRun* run = current();
  errno = 0;
  const int r = run ? run->m_hooks.sync(fd) : ::fsync(fd);
  // fsync gives EINVAL for a descriptor that does not support syncing, such as a pipe; that counts
  // as success.
  return r == 0 || errno == EINVAL;
}

// Syncing the folder makes a new or renamed entry durable, which syncing the file alone does not
// guarantee.
bool SaveRun::syncFolderOf(const std::string& path) {
  const int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const bool ok = syncDescriptor(dir);
  const int saved = errno;
  ::close(dir);
  errno = saved;
  return ok;
}

void SaveRun::savedSynced(const std::string& path) {
  SaveRun* run = current();
  if (!run) return;
  Deferred covered;  // an earlier unsynced save of path: this one replaced it
  {
    std::lock_guard<std::mutex> lock(run->m_mutex);
    run->m_folders.insert(folderOf(path));
    const auto earlier = run->m_deferred.find(path);
    if (earlier != run->m_deferred.end()) {
      // Moved out so that its descriptor is closed after the lock is released, and syncAll does
      // not spend a sync on the replaced save.
      covered = std::move(earlier->second);
      run->m_deferred.erase(earlier);
    }
  }
  std::string ignored;  // kept by the run for finish()
  run->syncAll(ignored);
}

void SaveRun::defer(const std::string& key, const std::string& folder, std::function<bool(std::string&)> settle) {
  if (SaveRun* run = current()) run->deferHere(key, folder, std::move(settle));
}

// One slot per key: a later save of the same path replaces the earlier one, which is then never
// settled.
void SaveRun::deferHere(const std::string& key, const std::string& folder, std::function<bool(std::string&)> settle) {
  Deferred replaced;  // destroyed (its descriptor closed) outside the lock
  std::lock_guard<std::mutex> lock(m_mutex);
  Deferred& slot = m_deferred[key];
  replaced = std::move(slot);
  slot = {folder, std::move(settle)};
  m_folders.insert(folder);
}

bool SaveRun::deferDescriptor(const std::string& path, int fd) {
  // The duplicate stays valid after the caller closes fd, and refers to the same open file even if
  // path is renamed or replaced meanwhile.
  const int copy = ::dup(fd);
  if (copy < 0) return false;
  const SharedFd held = shareFd(copy);
  deferHere(path, folderOf(path), [held, path](std::string& why) {
    if (syncDescriptor(*held)) return true;
    why = "cannot sync " + path + ": " + reason();
    return false;
  });
  return true;
}

namespace {

bool syncNow(const std::string& path, int fd, std::string& error) {
  if (SaveRun::syncDescriptor(fd) && SaveRun::syncFolderOf(path)) return true;
  error = "cannot sync " + path + ": " + reason();
  return false;
}

}  // namespace

bool SaveRun::syncOrDefer(const std::string& path, int fd, std::string& error, bool mayDefer) {
  // Owns only a descriptor opened here; one passed in by the caller is left open, and opened then
  // holds -1.
  const SharedFd opened = shareFd(fd < 0 ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1);
  if (fd < 0 && (fd = *opened) < 0) {
    error = "cannot open " + path + ": " + reason();
    return false;
  }
  SaveRun* run = current();
  // If the descriptor cannot be duplicated, the save falls through and is synced now.
  if (run && mayDefer && !run->due() && run->deferDescriptor(path, fd)) return true;
  if (!syncNow(path, fd, error)) return false;
  savedSynced(path);
  return true;
}

// Unlike syncOrDefer, this does not ask due(): with a current run the sync is left to a later
// syncAll.
bool SaveRun::deferRenamed(const std::string& path, int fd, std::string& error) {
  SaveRun* run = current();
  if (run && run->deferDescriptor(path, fd)) return true;
  if (!syncNow(path, fd, error)) return false;
  savedSynced(path);
  return true;
}

bool SaveRun::keepSyncedVersion(const std::string& path, std::string& error) {
  SaveRun* run = current();
  if (!run) {
    error = "no run";
    return false;
  }
  return run->keepFor(path, false, error);
}

bool SaveRun::keepSyncedLength(const std::string& path, std::string& error) {
  SaveRun* run = current();
  if (!run) {
    error = "no run";
    return false;
  }
  return run->keepFor(path, true, error);
}

bool SaveRun::keepFor(const std::string& path, bool append, std::string& error) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The first call for a path decides what is kept; repeats before the next successful syncAll
    // succeed without keeping anything new.
    if (m_kept.count(path)) return true;
  }
  if (!(append ? SyncedVersion::keepLength(path, error) : SyncedVersion::keep(path, error))) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_kept.insert(path);
  m_folders.insert(folderOf(path));
  return true;
}

bool SaveRun::syncAll(std::string& error) {
  std::map<std::string, Deferred> items;
  std::vector<std::string> folders;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Taken out under the lock and settled without it. A save deferred meanwhile lands in the
    // emptied map and waits for the next round; an item that fails is not queued again.
    items.swap(m_deferred);
    folders.assign(m_folders.begin(), m_folders.end());
  }
  std::string failure;
  for (auto& item : items) {
    std::string why;
    // A failure does not stop the loop: the remaining items are still settled, and the first
    // reason is the one reported.
    if (!item.second.settle(why) && failure.empty()) failure = why;
  }
  for (const std::string& folder : folders)
    if (!syncFolderOf(folder + "/") && failure.empty()) failure = "cannot sync the folder " + folder + ": " + reason();
  // Only once everything is synced do the kept versions go: until then they
  // are what a power cut goes back to.
  std::set<std::string> kept;
  if (failure.empty()) {
    std::lock_guard<std::mutex> lock(m_mutex);
    kept.swap(m_kept);
  }
  for (const std::string& path : kept) {
    std::string why;
    if (!SyncedVersion::release(path, why) && failure.empty()) failure = why;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  // The interval restarts even after a failure.
  m_lastSync = m_hooks.now();
  if (failure.empty()) return true;
  // Kept for finish(), whoever saw it first.
  if (m_failure.empty()) m_failure = failure;
  error = failure;
  return false;
}

bool SaveRun::finish(std::string& error) {
  // The result can be ignored: a failure now or in any earlier round is in m_failure, and the
  // earliest one is what error receives.
  syncAll(error);
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_failure.empty()) return true;
  error = m_failure;
  return false;
}

}  // namespace kelvane
