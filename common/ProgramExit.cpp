#include "ProgramExit.h"

#include "SaveRun.h"

#include <cstdio>
#include <cstdlib>

namespace kelvane {

void exitWithError(const std::string& message, int status) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  // What the run saved before the failure still reaches the disk (a run
  // ended by exit is never destroyed).
  if (SaveRun* run = SaveRun::current()) {
    std::string ignored;
    run->finish(ignored);
  }
  std::exit(status == 0 ? 1 : status);
}

}  // namespace kelvane
