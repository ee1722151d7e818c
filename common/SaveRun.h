// How often the saves of a run reach the disk.
//
// Every whole-file save is atomic (AtomicFileWriter: a temporary file renamed
// onto the target), so a process killed at any moment leaves the previous
// whole file or the new one. Syncing also protects a save against a power
// cut, but each sync waits for the disk, and a program that saves after
// every iteration would spend most of its time waiting. So a program that
// saves repeatedly opens a SaveRun for its run: a save then syncs only when
// the run has not synced for an interval (and syncs, with it, everything
// saved since); a save in between is renamed (or written in place) unsynced,
// and the run keeps what it needs to sync it later. A rename onto a file
// keeps the file's synced version beside it until then (SyncedVersion), so
// that a power cut in the interval costs the unsynced saves, never the
// synced one. finish() syncs all of that and the folders saved into, and a
// program calls it before it reports success (every exit path of a program
// finishes its run). Outside a run every save syncs, file and folder.
//
// The interval is KELVANE_SAVE_SYNC_SECONDS (default 5; 0 syncs every save).
// One run per process at a time; a run installs itself while it lives.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace kelvane {

class SaveRun {
 public:
  using Clock = std::chrono::steady_clock;
  // Where a run reads the time and how it syncs a descriptor (fsync by
  // default); tests substitute both (a program under test: the clock, with
  // KELVANE_TEST_SAVE_CLOCK_STEP_MS, a counter moved that much at every
  // reading).
  struct Hooks {
    std::function<Clock::time_point()> now;
    std::function<int(int fd)> sync;
  };
  static Hooks systemHooks();
  static constexpr int kDefaultIntervalSeconds = 5;
  // KELVANE_SAVE_SYNC_SECONDS when it holds a whole number of seconds from 0
  // to 3600, the default otherwise.
  static std::chrono::seconds intervalFromEnvironment();

  explicit SaveRun(std::chrono::milliseconds interval = intervalFromEnvironment(), Hooks hooks = systemHooks());
  // Syncs what is still pending (a run cut short by an exception), then
  // stands down.
  ~SaveRun();
  SaveRun(const SaveRun&) = delete;
  SaveRun& operator=(const SaveRun&) = delete;

  // Syncs every save deferred so far and the folders saved into. False,
  // with the reason (naming the file), when one cannot be synced now or
  // could not be at an earlier sync of the run.
  bool finish(std::string& error);
  // Deferred saves not yet synced (for tests).
  std::size_t pending() const;

  // ---- for code that saves ------------------------------------------------

  // The run in force, or null.
  static SaveRun* current();
  // Whether a save made now syncs: always outside a run, else when the
  // interval has passed since the run last synced.
  static bool syncDue();
  // Syncs a descriptor through the run's hook (fsync outside a run). A file
  // that cannot be synced at all (EINVAL: not a disk file) counts as synced.
  static bool syncDescriptor(int fd);
  // Syncs the folder that holds path.
  static bool syncFolderOf(const std::string& path);

  // After a save to path that synced itself and its folder: the run takes
  // the chance to sync what it deferred, and its interval starts again. A
  // deferred file that cannot be synced fails the run (finish() names it),
  // not this save, which is already in place.
  static void savedSynced(const std::string& path);
  // A save that did not sync: settle makes it durable later (false with the
  // reason on failure). A later deferral under the same key replaces it (a
  // later save of the same file covers it). folder is synced afterwards.
  static void defer(const std::string& key, const std::string& folder,
                    std::function<bool(std::string& error)> settle);
  // A file written in place (an append) through fd, or renamed onto path
  // (fd -1: opened by its name): synced now, with its folder, when a save is
  // due (the run then syncs what it deferred, as savedSynced); otherwise the
  // run keeps a descriptor of it to sync later. False, naming the file, only
  // when this file's own sync failed.
  // With mayDefer false it syncs now in any case.
  static bool syncOrDefer(const std::string& path, int fd, std::string& error, bool mayDefer = true);
  // A file already renamed onto path unsynced (its data open as fd): the run
  // syncs it later. False, naming the file, when no descriptor can be kept
  // and the sync made instead failed.
  static bool deferRenamed(const std::string& path, int fd, std::string& error);
  // Before an unsynced rename onto path: unless the run already keeps it in
  // this interval, the file now at path is kept as its last synced version
  // (SyncedVersion) until the run's next sync. False, with the reason, when
  // it cannot be kept (or outside a run): the save then syncs instead.
  static bool keepSyncedVersion(const std::string& path, std::string& error);
  // The same before an unsynced append in place to path: its synced length
  // is kept (SyncedVersion::keepLength).
  static bool keepSyncedLength(const std::string& path, std::string& error);

 private:
  struct Deferred {
    std::string folder;
    std::function<bool(std::string&)> settle;
  };
  bool due();
  void deferHere(const std::string& key, const std::string& folder, std::function<bool(std::string&)> settle);
  // Settles everything deferred, then syncs the folders, then drops the
  // synced versions kept for the interval; restarts the interval. A failure
  // is kept for finish().
  bool syncAll(std::string& error);
  bool deferDescriptor(const std::string& path, int fd);
  bool keepFor(const std::string& path, bool append, std::string& error);

  std::chrono::milliseconds m_interval;
  Hooks m_hooks;
  SaveRun* m_previous = nullptr;
  mutable std::mutex m_mutex;
  Clock::time_point m_lastSync;
  std::map<std::string, Deferred> m_deferred;
  std::set<std::string> m_folders;  // every folder the run saved into
  std::set<std::string> m_kept;     // files whose synced version is kept for this interval
  std::string m_failure;            // the first sync of the run that failed
};

}  // namespace kelvane
