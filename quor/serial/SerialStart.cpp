// The serial build's group: one process, nothing to start.
#include "Comm.h"

namespace quor {

std::unique_ptr<Comm> startComm(int&, char**&) { return std::make_unique<SerialComm>(); }

}  // namespace quor
