// Power-cut states of a program's output folder, rebuilt from the log of
// the recorder (powercut_shim.c, loaded with LD_PRELOAD) under the weakest
// order the file-system interface allows: every rename, link and unlink up
// to the cut persists, a file's bytes only as they were at its last fsync
// (or fdatasync; a file the folder held before the program started counts
// as synced), and, of the pages written since, any may have reached the
// disk without the others. Each state is laid out in a folder of its own
// and judged by the program that reads the output next.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kelvane::test {

using FileBytes = std::vector<unsigned char>;
// A folder's regular files: name -> bytes.
using FolderState = std::map<std::string, FileBytes>;

class PowerCutLog {
 public:
  // Reads the log folder the recorder wrote. False, with error, when it
  // holds no event.
  bool read(const std::string& logDir, std::string& error);

  // The environment that makes a program record into logDir what it does in
  // folder (the shim preloaded).
  static std::map<std::string, std::string> recordingEnvironment(const std::string& folder,
                                                                  const std::string& logDir);
  static std::string shimPath();

  std::size_t events() const { return m_events.size(); }
  // The events from..to as the recorder logged them, one a line (for
  // failure messages).
  std::string describe(std::size_t from, std::size_t to) const;
  // The folder as it stood at the recorder's event k (1 .. events()): what a
  // kill at that moment leaves.
  FolderState asItStood(std::size_t k) const;
  // The last event up to k at which name held a synced, whole version whose
  // sync had finished (none of the open markers, the recovery records a
  // sync in progress leaves beside it, present): the version a power cut at
  // k must not lose. 0 when there was none.
  std::size_t lastSyncedEvent(const std::string& name, std::size_t k,
                              const std::vector<std::string>& openMarkers = {}) const;

  struct Cut {
    std::size_t event;   // the cut came just before this event
    std::string what;    // which pages of which file reached the disk
    FolderState state;
  };
  // Every state a cut before event k can leave, at most maxPerFile page
  // variants per unsynced file (all files at their synced bytes; one file's
  // pages, all, each alone, each left out).
  std::vector<Cut> cutsAt(std::size_t k, std::size_t maxPerFile = 6) const;

 private:
  struct Event {
    long seq;
    std::string op;
    unsigned long inode = 0;  // a sync's file
    std::string path;
  };
  const FileBytes& bytesOf(unsigned long inode, long seq) const;
  FileBytes syncedBytesOf(unsigned long inode, long seq) const;
  std::map<std::string, unsigned long> namesAt(long seq) const;

  std::string m_dir;
  std::vector<Event> m_events;
  std::map<unsigned long, std::map<long, FileBytes>> m_bytes;  // inode -> seq -> bytes
  std::map<unsigned long, std::vector<long>> m_syncs;         // inode -> seqs of its syncs
  std::map<long, std::map<std::string, unsigned long>> m_names;
};

// Judges every cut of the log by the program that reads `name` next: reader
// lays a state out, runs the program (in another boot when afterCut, in the
// writer's own boot otherwise) and describes what it found (status, what it
// read). Every cut must read as the output did, whole, at some event from
// its last synced version (name's recovery records, beside it, mark a sync
// in progress) to the cut. Empty when all do, else how many did not and the
// first of them; states counts the cuts judged.
std::string judgeEveryCut(const PowerCutLog& log, const std::string& name,
                          const std::function<std::string(const FolderState& state, bool afterCut)>& reader,
                          std::size_t& states);

// Lays the state out in folder (emptied first).
void layOut(const FolderState& state, const std::string& folder);

}  // namespace kelvane::test
