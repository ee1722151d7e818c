// Start and end of a program run on the process group's clock: MPI wall
// time in the MPI build, time() in whole seconds in the serial build.
#pragma once

#include "Comm.h"

class Timer {
 public:
  explicit Timer(const quor::Comm& clock) : _clock(&clock) {}

  double start = 0.0;
  double end = 0.0;

  void setStart() { start = _clock->wallTime(); }
  void setEnd() { end = _clock->wallTime(); }
  // Stores the end and returns end - start (whole seconds in the serial build).
  float elapsed() {
    setEnd();
    return static_cast<float>(end - start);
  }

 private:
  const quor::Comm* _clock;
};
