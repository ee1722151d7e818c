// The last synced version of a file that a run replaces unsynced.
//
// A save within a run's interval (SaveRun) renames its new file onto the
// target without syncing it. A killed process cannot tear that, but a power
// cut can: the rename may reach the disk while the new file's bytes do not,
// and the synced file it replaced is then gone. So before the first such
// rename onto a file in an interval, the run keeps the file as it stands,
// synced, under a hidden second name beside it (".<name>.synced", a hard
// link: nothing is copied) and writes a record, "<name>.save-synced", synced
// with its folder: the boot it was made in, and the length and a checksum of
// the kept version (or that there was no file yet). Once the run has synced
// the newer saves and their folder, the kept version and its record go.
//
// A file that grows in place (a stream of records appended) needs no second
// name: before its first unsynced append in an interval the record holds the
// synced length and a checksum of the bytes just before it, and a power cut
// takes the file back to that length.
//
// Whoever reads or resumes the file first looks for a record. One made in
// another boot means the system stopped in between: the newer saves may be
// torn, and the kept version goes back in place (or, where there was none,
// the file is removed) and the program says so. One made in this boot was
// left by a run that was killed or is still running: a kill keeps every
// write, so the file stands; a writer syncs it and drops the record, a
// reader leaves both alone. A record whose kept version does not match it
// (length and checksum: the record names its file by content, so a folder
// copied elsewhere recovers the same) is left in place and named in the
// refusal.
#pragma once

#include <string>

namespace kelvane {

class SyncedVersion {
 public:
  // The running system's boot id (empty when it cannot be read), or, for
  // tests, KELVANE_TEST_BOOT_ID.
  static std::string bootId();
  static std::string keptPathFor(const std::string& path);    // ".<name>.synced"
  static std::string recordPathFor(const std::string& path);  // "<name>.save-synced"

  // Before an unsynced rename onto path: syncs the file now at path, keeps it
  // under the hidden name and writes the record, synced with the folder.
  // False, with the reason, when that cannot be done (the caller then syncs
  // its save instead).
  static bool keep(const std::string& path, std::string& error);
  // The same before an unsynced append to path: the file synced, its length
  // and the checksum of its last bytes in the record.
  static bool keepLength(const std::string& path, std::string& error);
  // After the run synced what replaced the kept version, and its folder:
  // removes the record, then the kept version, and syncs the folder.
  static bool release(const std::string& path, std::string& error);

  enum class Outcome {
    None,      // no record: the file is as its last save left it
    Kept,      // a record of this boot, left as it was (a reader)
    Settled,   // a record of this boot: the file synced, the record dropped
    Restored,  // a record of another boot: the last synced version (or length) is back
    Refused,   // a record that does not match its kept version: left in place
  };
  // Settles a record beside path before a program reads it (writer false) or
  // writes it again (writer true). note says what was done when the file
  // went back; error names the record when it is refused or cannot be
  // settled.
  static Outcome recover(const std::string& path, bool writer, std::string& note, std::string& error);
  // recover() for a program: true with message the note (empty when nothing
  // went back), false with message the refusal.
  static bool recoverForProgram(const std::string& path, bool writer, std::string& message);
};

}  // namespace kelvane
