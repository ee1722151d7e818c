// A program run held where it holds the locks of its outputs: started with
// KELVANE_TEST_HOLD_LOCKED naming a pipe of this object's, it writes its
// process id there and waits until release(), so that a test can run a
// second program against the same outputs meanwhile, without any sleep.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "OutputLock.h"
#include "Subprocess.h"
#include "TempDir.h"

namespace kelvane::test {

class HeldRun {
 public:
  explicit HeldRun(const std::vector<std::string>& argv, ProcessOptions options = {});
  ~HeldRun();  // releases it and waits for it to end
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;

  // Whether it reached the hold (false when it ended first).
  bool held() const { return m_pid > 0; }
  // The held process's id, as it wrote it.
  long pid() const { return m_pid; }
  // Lets it go on and returns how it ended.
  const ProcessResult& release();

 private:
  TempDir m_dir;
  int m_fd = -1;
  long m_pid = 0;
  std::atomic<bool> m_ended{false};
  ProcessResult m_result;
  std::thread m_thread;
};

// A forked child that takes a lock (take()) and holds it until release() (or
// kill(), as kill -9 ends a run).
class LockHolder {
 public:
  explicit LockHolder(const std::function<OutputLock()>& take);
  ~LockHolder();  // releases it
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool held() const { return m_held; }  // whether the child holds the lock
  long pid() const { return m_pid; }
  void release();  // the child lets go of the lock and ends
  void kill();     // the child is killed, holding the lock

 private:
  void wait();
  long m_pid = -1;
  int m_release = -1;
  bool m_held = false;
};

}  // namespace kelvane::test
