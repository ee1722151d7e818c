// The one way a program turns a failure into a message and an exit status.
// Library code never calls these: it reports failures to its caller.
#pragma once

#include <string>

namespace kelvane {

// Prints the message (and a newline) on the error stream, syncs what the
// process's SaveRun deferred, and ends the process with the given status; a
// fatal failure always exits with a nonzero status.
[[noreturn]] void exitWithError(const std::string& message, int status = 1);

}  // namespace kelvane
