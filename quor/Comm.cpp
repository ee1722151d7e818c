/*
 * Gives the serial group its clock and abort, and lets ranks agree on a result.
 */
#include "Comm.h"

#include <ctime>

#include "quorStop.h"

namespace quor {

double SerialComm::wallTime() const { return static_cast<double>(std::time(nullptr)); }

void SerialComm::abort(int status) { stop(status); }

bool allRanksOk(Comm& comm, bool ok) {
  bool all = true;
  for (int r = 0; r < comm.size(); ++r) {
    int flag = ok ? 1 : 0;
    // The loop has no early exit, because every rank must join every broadcast or the others would
    // wait.
    comm.broadcast(flag, r);
    all = all && flag != 0;
  }
  return all;
}

}  // namespace quor
