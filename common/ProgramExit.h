// The one way a program turns a failure into a message and an exit status.
// Library code never calls these: it reports failures to its caller.
#pragma once

#include <string>

namespace kelvane {

// Prints the message (and a newline) on the error stream, syncs what the
// process's SaveRun deferred, and ends the process with the given status; a
// fatal failure always exits with a nonzero status.
[[noreturn]] void exitWithError(const std::string& message, int status = 1);

// For every path that ends a program by exit (a run ended so is never
// destroyed): finishes the process's SaveRun, if any, so that what it saved
// before still reaches the disk; a failed sync is reported on the error
// stream, naming the file. False when it failed.
bool finishSaveRun();

}  // namespace kelvane
