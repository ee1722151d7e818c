/*
 * Both message-bearing entry points funnel into stop(int), which flushes, finishes the save run
 * and only then calls the installed handler.
 */
#include "quorStop.h"

#include "ProgramExit.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace quor {

namespace {
std::atomic<StopHandler> g_handler{nullptr};
}

StopHandler setStopHandler(StopHandler handler) { return g_handler.exchange(handler); }

void stop(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  // What the run saved before the stop still reaches the disk.
  kelvane::finishSaveRun();
  // Loaded once into h, so a concurrent exchange cannot null it between test and call.
  if (StopHandler h = g_handler.load()) h(status);
  std::exit(status);
}

void stop(int status, const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", message.c_str());
  stop(status);
}

void invariantFailed(const char* where, const char* text) {
  stop(1, std::string(where) + ": Assertion `" + text + "' failed.");
}

}  // namespace quor
