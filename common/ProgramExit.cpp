#include "ProgramExit.h"

#include "SaveRun.h"

#include <cstdio>
#include <cstdlib>

namespace kelvane {

void exitWithError(const std::string& message, int status) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  // What the run saved before the failure still reaches the disk.
  finishSaveRun();
  std::exit(status == 0 ? 1 : status);
}

bool finishSaveRun() {
  SaveRun* run = SaveRun::current();
  if (!run) return true;
  std::string error;
  if (run->finish(error)) return true;
  std::fprintf(stderr, "Cannot sync what was saved: %s\n", error.c_str());
  std::fflush(stderr);
  return false;
}

}  // namespace kelvane
