#include "ProgramExit.h"

#include <cstdio>
#include <cstdlib>

namespace kelvane {

void exitWithError(const std::string& message, int status) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(status == 0 ? 1 : status);
}

}  // namespace kelvane
