// One output, one writer. A run that writes an output holds an exclusive lock
// on it for the whole run, so that a second run on the same output (a job
// array that names one output for every job, say) is refused at once instead
// of mixing its writes into the first run's file or losing its own.
//
// The lock is an flock on a small file beside the output: "<output>.lock" for
// a file, "<folder>/.lock" for an output folder. (The output itself cannot
// carry it: a whole-file save renames a new file onto its name.) The lock
// file holds one line, "<process id>@<host>", of the process that holds it;
// the refusal names that process, from the system's lock table when the
// holder runs on this host, else from that line. The lock dies with its
// process, so a lock file that a killed run left behind is simply taken over.
// The holder removes the lock file when it lets go (while it still holds it;
// a run that finds the file gone between opening and locking it opens it
// again), so that only killed runs leave one behind.
//
// Locks are per process: a process that already holds an output's lock
// (recovery code called by the program that writes the output, or two
// outputs of one run with the same name) shares it. The ranks of one MPI job
// share their folder by design: one rank takes the lock and the others record
// that their job holds it (sharedFolder).
//
// Readers that only read take no lock: they keep working while a run writes.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kelvane {

class OutputLock {
 public:
  OutputLock();  // holds nothing
  ~OutputLock();
  OutputLock(OutputLock&&) noexcept;
  OutputLock& operator=(OutputLock&&) noexcept;
  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;

  // Takes the lock of the file output ("<output>.lock"). Without waiting:
  // when another process holds it, the result is refused() with the message
  // "Cannot write "<output>": another run (process N) is writing it and holds
  // <output>.lock.". An output that exists and is not a regular file (a
  // device, a pipe, a folder), or whose lock file cannot be created where the
  // output could not be written either (a missing or read-only folder), gets
  // no lock and no refusal: the program's own write reports what is wrong.
  static OutputLock file(const std::string& output);
  // The same for an output folder ("<folder>/.lock").
  static OutputLock folder(const std::string& folder);
  // Records that another process of this job (rank 0 of the same MPI job)
  // holds the folder's lock on this process's behalf.
  static OutputLock sharedFolder(const std::string& folder);

  // Whether this process holds (or shares) the lock.
  bool held() const { return m_held != nullptr; }
  // Whether the output must not be written: another run holds it, or its lock
  // cannot be taken although the output could be written.
  bool refused() const { return !m_message.empty(); }
  // Why it was refused (empty otherwise).
  const std::string& message() const { return m_message; }
  // The process id of the run that holds it, when refused and known (else 0).
  long holder() const { return m_holder; }

  // Whether this process holds (or shares) the lock of the file output or the
  // output folder: recovery that rewrites an output runs only then.
  static bool fileHeldHere(const std::string& output);
  static bool folderHeldHere(const std::string& folder);

  // Test hook: with KELVANE_TEST_HOLD_LOCKED naming a pipe, a program calls
  // this once it holds its locks: it writes its process id and a line end to
  // the pipe and waits until the test closes the pipe's reading end, so that
  // a test can run a second program against the same outputs while the first
  // holds them. Does nothing without the variable.
  static void holdForTest();

  struct Held;  // a lock this process holds, shared by its OutputLocks

 private:
  static OutputLock take(const std::string& shown, const std::string& lockShown, const std::string& key,
                         bool exists, bool regular, bool writable);
  std::shared_ptr<Held> m_held;
  std::string m_message;
  long m_holder = 0;
};

// For a program's main: takes the lock of every output named, in order, and
// keeps them for as long as the result lives; when one is refused, prints its
// message and ends the process with status 1 before anything is written.
// Then holdForTest().
std::vector<OutputLock> lockOutputsOrExit(const std::vector<std::string>& outputs);

}  // namespace kelvane
