/*
 * Fills the server's settings from built-in defaults and then from environment variables. Numeric
 * variables are range-checked, and the first bad one ends the read with a message.
 */
#include "ServerSettings.h"

#include <cerrno>
#include <cstdlib>

namespace kelvane {

namespace {
// A whole decimal number within [low, high].
bool ParseNumber(const char* text, long low, long high, long* out) {
  if (!text || !*text) return false;
  // strtol sets errno on overflow but never clears it, so an old value would look like a failure.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < low || value > high) return false;
  *out = value;
  return true;
}
}  // namespace

// Values read before a bad variable stay in settings: a bad timeout leaves the new port in place.
bool ServerSettings::FromEnvironment(ServerSettings* settings, std::string* error) {
  *settings = ServerSettings();
  if (const char* port = std::getenv("KELVANE_TEST_PORT")) {
    long value = 0;
    if (!ParseNumber(port, 1, 65535, &value)) {
      *error = std::string("KELVANE_TEST_PORT is not a port number: ") + port;
      return false;
    }
    settings->port = static_cast<unsigned short>(value);
  }
  if (const char* timeout = std::getenv("KELVANE_TEST_SOCKET_TIMEOUT")) {
    long value = 0;
    if (!ParseNumber(timeout, 1, 86400, &value)) {
      *error = std::string("KELVANE_TEST_SOCKET_TIMEOUT is not a number of seconds: ") + timeout;
      return false;
    }
    settings->timeoutSeconds = value;
  }
  if (const char* log = std::getenv("KELVANE_LOG_FILE")) settings->logMirrorPath = log;
  // Just the exact text "1" switches it on; "true" leaves it off without an error.
  if (const char* test = std::getenv("KELVANE_TEST_COMMANDS")) settings->testCommands = std::string(test) == "1";
  return true;
}

}  // namespace kelvane
