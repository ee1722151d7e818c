// The one way the fascicle family's shared code ends a run. Loader stops and
// broken invariants (checked in release builds too) come here instead of
// calling exit: the installed handler ends the process with the stop's
// status, and under MPI it ends the whole job (MPI_Abort), so that no rank
// waits at a barrier for one that has stopped.
#pragma once

#include <exception>
#include <string>

namespace quor {

using StopHandler = void (*)(int status);

// Flushes both standard streams, finishes the process's SaveRun (what was
// saved reaches the disk) and hands the status to the handler; when the
// handler returns (it should not), the process exits with the status.
[[noreturn]] void stop(int status);
// The same after writing the message and a line end on the error stream.
[[noreturn]] void stop(int status, const std::string& message);
// Installs a handler (null restores the default, std::exit) and returns the
// previous one.
StopHandler setStopHandler(StopHandler handler);

// A broken invariant: "<where>: Assertion `<text>' failed." and status 1.
[[noreturn]] void invariantFailed(const char* where, const char* text);

// A program's main body: what the shared code reports by exception (memory
// exhausted, an input the library cannot use) ends the run through stop
// with status 1, "<program>: <reason>", so that under MPI the whole job
// ends instead of one rank dying and the others waiting for it.
template <class Body>
int runProgram(const char* program, Body&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    stop(1, std::string(program) + ": " + e.what());
  }
}

}  // namespace quor

// Checks an invariant in every build type.
#define QUOR_CHECK(cond)                                         \
  do {                                                           \
    if (!(cond)) ::quor::invariantFailed(__func__, #cond);       \
  } while (0)
