// The undo record that makes the in-place append to a version-2 .pdb file
// recoverable. The append writes its records over the old offset table, the
// longer table after them and the new pathway count last; a crash in between
// would leave a count and a table that disagree. So before the file is
// touched, what undoes the append (the old count, the old length, how to
// find the old table) goes to a small file beside it, "<file>.append-undo",
// synced; the record is removed once the new count is synced.
//
// The old table itself need not go into the record: the new table begins
// with a copy of it. The append writes what lies past the old end of the
// file first (the rest of its records and the new table: nothing the file
// held), synced, and only then the records over the old table. So until
// those begin, the old table is where it was, and once they have, its copy
// is on disk; the record holds the old table's checksum, which tells which of
// the two is whole. Only when the new records are shorter than the old table
// does part of the copy lie over the old table itself; the record holds that
// head of the old table. (Records of earlier programs hold the whole old
// table; they are read as before.)
//
// During a run (SaveRun) whose sync is not due, an append syncs nothing
// itself. Before its first such append the file is synced and a window
// record, "<file>.append-synced", describes it as it then stands (its whole
// table among it), synced with its folder, and stays until the run's next
// sync has synced the file again. Appends in the window overwrite nothing
// that file held but its table and count, so the window record can always
// put the file back there. Each append still writes its undo record first
// and removes it last, unsynced: after a kill, whose writes the system keeps
// in order, that record puts the file right to the byte. The window record
// carries the boot it was made in: found after another boot (a power cut),
// only it is trusted, and the file goes back to its last synced state.
//
// The next writer of the file (the process that holds its OutputLock) puts
// the file right: an append that did not finish is rolled back, one that
// finished is kept, and a record that was itself never completed (the file
// was not touched yet) is dropped. A record names its file by content (its
// header and the bytes before the old table), so a file copied elsewhere with
// its records recovers the same way; one that does not match its file is
// kept, and the recovery refuses, naming it. Readers that must not write (the
// scorer) read the file as its last complete save left it instead.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

class DTIPdbAppendJournal {
 public:
  struct Record {
    std::int32_t headerSize = 0;  // H: the pathway count lies at this offset
    std::int32_t oldCount = 0;
    std::int32_t newCount = 0;
    std::uint64_t oldLength = 0;
    std::uint64_t newLength = 0;
    // The file the record belongs to, by its content: a checksum of its
    // header before the count and of the last bytes before the old table,
    // which no append touches (records of earlier programs name it by
    // device and inode instead, and are read as before).
    std::uint64_t identity = 0;
    bool byContent = true;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // The old table (8 * oldCount bytes, as they were in the file) as the
    // record holds it: whole, or, with tableCopied, only the first
    // heldTableBytes() of it; the rest is then read back from the file, from
    // where it was or from its copy at newTableAt(), whichever matches
    // tableChecksum. inspect() gives an unfinished append's record whole.
    std::vector<unsigned char> oldTable;
    bool tableCopied = false;
    std::uint64_t tableChecksum = 0;
    std::string boot;  // a window record's boot id; empty in an undo record
    std::uint64_t tableAt() const { return oldLength - 8u * static_cast<std::uint64_t>(oldCount); }
    std::uint64_t newTableAt() const { return newLength - 8u * static_cast<std::uint64_t>(newCount); }
    // The head of the old table that its copy in the new table overlaps: what
    // the new records (newTableAt() - tableAt() bytes) fall short of the old
    // table's length.
    std::uint64_t heldTableBytes() const;
  };

  // What a record beside a file means.
  enum class State {
    None,        // no record: the file is as its last append left it
    Pending,     // an append began and did not finish: roll it back
    Finished,    // the append finished; only the record was left
    Incomplete,  // the record itself was cut short: the file was never touched
    Stale,       // the record belongs to another file of that name
    Lost,        // an append did not finish, and its old table is neither where it was nor in its copy
  };

  static std::string pathFor(const std::string& pdbPath);
  static std::string windowPathFor(const std::string& pdbPath);
  // The running system's boot id (empty when it cannot be read), or, for
  // tests, KELVANE_TEST_BOOT_ID.
  static std::string bootId();

  // Writes the record beside the file (a window record, at windowPathFor,
  // when it has a boot id) and syncs it and its folder. False, with the
  // reason, when it cannot be written whole.
  static bool write(const std::string& pdbPath, const Record& record, std::string& error);
  // Removes the record.
  static bool remove(const std::string& pdbPath, std::string& error);
  // Reads the record beside the file (if any) and tells what it means; a
  // window record of another boot comes first (record.boot is then set).
  static State inspect(const std::string& pdbPath, Record& record, std::string& error);
  // Puts the open file back as the record (holding the whole old table)
  // describes: old table, old count, old length, synced. False, with the
  // reason, on a failed write.
  static bool rollBack(int fd, const Record& record, std::string& error);

  // Settles a record left beside the file before anything else writes to it
  // (a window this process holds open is its own, not left). message says
  // what was done (empty when there was no record). False when a record
  // exists and the file could not be put right. Runs only while this process
  // holds the file's OutputLock (taken for the call when the caller does not
  // hold it): while another process holds it, nothing is touched, and false
  // with the refusal that names it.
  static bool recover(const std::string& pdbPath, std::string& message);

  // The file as its last complete save left it: the file itself, or, while a
  // record of an unfinished append exists, the file read with the old count,
  // the old table and the old length (note then says so). Null when the file
  // cannot be opened.
  static std::unique_ptr<std::istream> openLastCompleteSave(const std::string& pdbPath, std::string* note = nullptr);

  // How an in-place append ended.
  enum class Outcome {
    Appended,       // everything written and synced, the record removed
    NotStarted,     // the record could not be written (or the file changed): the file was not touched
    RolledBack,     // a write failed; the file is as it was, the record removed
    NotRolledBack,  // a write failed and so did the roll-back: the record stays for the next append
  };
  // Appends in place the new records at record.tableAt(), then the new
  // table: the old one (copied within the file, never held whole) and
  // newOffsets. Writes the record (its device, inode, new length, the old
  // table's checksum and held head are filled in here), then the bytes past
  // the old end, then those over the old table, then the new count at
  // record.headerSize, syncing each before the next (or, in a window, none
  // of them), and removes the record. A failed write is rolled back at once.
  // error holds the system's reason on failure.
  static Outcome appendInPlace(const std::string& pdbPath, Record record, const std::vector<unsigned char>& records,
                               const std::vector<unsigned char>& newOffsets, std::string& error);

  // Test hook: with KELVANE_TEST_KILL_APPEND_AT set to stage in the
  // environment, the process kills itself there ("record": the undo record is
  // synced, the file untouched; "copy": what lies past the old end, the copy
  // of the old table among it, is synced, the old table untouched;
  // "records": the new records and table are synced, the count is not
  // written; "count": the count is synced, the record not yet removed), as a
  // crash would stop it.
  static void testStop(const char* stage);

 private:
  // Opens a window for appends to the file (open as fd) unless one is open:
  // the file synced, the window record written from the append's record
  // (the file as it stands, its table read from it), synced, and its closing
  // left to the run. False when none can be opened: the append then syncs as
  // usual.
  static bool openWindow(const std::string& pdbPath, int fd, const Record& append);
};
