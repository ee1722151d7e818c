// How a kelvaneSrv process is set up. The server always listens on port 3000
// of the loopback interface with the toolkit's 600-second socket wait. Tests
// that run servers side by side move the port and shorten the wait through
// the environment, mirror the console log to a file they can read, and may
// switch on an echo command that lets them measure large replies.
#pragma once

#include <string>

namespace kelvane {

struct ServerSettings {
  unsigned short port = 3000;
  long timeoutSeconds = 600;
  std::string logMirrorPath;   // KELVANE_LOG_FILE: every log line is appended there too
  bool testCommands = false;   // KELVANE_TEST_COMMANDS=1: the "test_echo" command exists

  // Reads KELVANE_TEST_PORT, KELVANE_TEST_SOCKET_TIMEOUT, KELVANE_LOG_FILE and
  // KELVANE_TEST_COMMANDS. False, with a message, when one is set but invalid.
  static bool FromEnvironment(ServerSettings* settings, std::string* error);
};

}  // namespace kelvane
