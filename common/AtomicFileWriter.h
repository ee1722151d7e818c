// Whole-file saves that never destroy the old file: the data goes to a
// temporary file beside the target, which replaces the target only when every
// write and the close succeeded.
//
// A save syncs the file before the rename and the folder after it, unless a
// SaveRun (SaveRun.h) defers the sync: then the target's synced version is
// kept beside it (SyncedVersion.h) and the new file renamed unsynced, which a
// killed process cannot tear and a power cut can only take back to the kept
// version; the run syncs it later.
//
// Temporary files are hidden and say whose they are:
// ".<name>.tmp-<process id>@<host>-XXXXXX" beside the target. A writer that
// is killed leaves its file behind; the next save to the same target removes
// the leftovers of writers on this host that are gone.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace kelvane {

class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(std::string path);
  ~AtomicFileWriter();  // removes the temporary file unless committed
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  bool ok() const { return m_file != nullptr && m_error.empty(); }
  bool write(const void* data, std::size_t size);
  bool write(const std::string& text) { return write(text.data(), text.size()); }
  // Flushes, closes and renames onto the target path (syncing as above).
  // False, with the old file left as it was, when anything failed since
  // construction.
  bool commit();

  std::FILE* file() { return m_file; }  // for formatted writes; check ok() afterwards

  // Creates (mode 0666 less the umask) a new temporary file beside target
  // whose name ends in suffix, and returns its descriptor (-1 with errno set
  // on failure) and its name.
  static int createTemporary(const std::string& target, const std::string& suffix, std::string& tempPath);
  // Removes the temporary files of earlier saves to target whose writer (a
  // process of this host) is gone; returns how many were removed.
  static int removeStaleTemporaries(const std::string& target);
  // Puts a complete temporary file, open as fd (the caller closes it), in
  // place of target: synced, renamed, folder synced; or, when a SaveRun
  // defers the sync, the target's synced version kept, renamed and left to
  // the run. False, with the reason, when this file's sync or the rename
  // failed (the target is then as it was, unless only the folder's sync
  // failed). A failed sync of another file of the run does not fail this
  // save: the run's finish() reports it.
  static bool replaceTarget(int fd, const std::string& tempPath, const std::string& target, std::string& error);
  const std::string& error() const { return m_error; }
  const std::string& path() const { return m_path; }

 private:
  void setError(const std::string& what);
  std::string m_path;
  std::string m_tempPath;
  std::FILE* m_file = nullptr;
  std::string m_error;
  bool m_committed = false;
};

}  // namespace kelvane
