// Runs the real kelvaneSrv for end-to-end tests: under scripts/with-xvfb, on
// a free test port, with its console log mirrored to a file the test reads.
#pragma once

#include "TempDir.h"

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>

namespace kelvane::test {

struct ServerOptions {
  unsigned short port = 0;        // 0: a free port
  long socketTimeoutSeconds = 0;  // 0: the server's own 600-second wait
  bool testCommands = false;      // the "test_echo" command
  std::map<std::string, std::string> env;
  double startSeconds = 60;       // how long to wait for "Server started"
  // The server's current folder; empty: the build folder of kelvaneSrv, which
  // holds the data/font.bmp it loads for text actors.
  std::string workingDir;
  // The server program; empty: kelvaneSrv of the build tree.
  std::string program;
};

class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts the server and waits until it listens. False (see LastError) when
  // it ends or reports "Error starting server" first.
  bool Start(const ServerOptions& options = ServerOptions());
  unsigned short Port() const { return m_port; }

  // The console log so far.
  std::string Log() const;
  // Waits until `text` appears in the log at or after byte offset `from`.
  bool WaitForLog(const std::string& text, double seconds, std::size_t from = 0) const;
  // Waits until `text` occurs at least `count` times in the log.
  bool WaitForCount(const std::string& text, std::size_t count, double seconds) const;
  // How many times `text` occurs in the log.
  std::size_t CountInLog(const std::string& text) const;
  std::string Stderr() const;

  bool IsRunning();
  // Asks the server to end as a termination request does and waits for it.
  // Returns its exit status, or -1 when it had to be killed or was not running.
  int Stop(double seconds = 60);

  const std::string& LastError() const { return m_lastError; }

 private:
  pid_t FindServerPid() const;
  void Kill();

  std::unique_ptr<TempDir> m_dir;
  pid_t m_pid = -1;  // the wrapper (process group leader)
  int m_status = -1;
  unsigned short m_port = 0;
  std::string m_lastError;
};

}  // namespace kelvane::test
