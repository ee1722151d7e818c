// The MPI build's group: the world communicator.
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include "Comm.h"
#include "quorStop.h"

namespace quor {

namespace {

bool mpiRunning() {
  int initialized = 0, finalized = 0;
  MPI_Initialized(&initialized);
  MPI_Finalized(&finalized);
  return initialized && !finalized;
}

// A stop on one rank ends the job, so that no other rank waits for it.
void abortJob(int status) {
  std::cout.flush();
  std::fflush(nullptr);  // MPI_Abort may end the process without flushing
  if (mpiRunning()) MPI_Abort(MPI_COMM_WORLD, status);
  std::exit(status);
}

// Completes a non-blocking collective: polls for a short while (the usual
// wait of a step's broadcast), then sleeps between tests, so that a process
// waiting long (for a rank still scanning) leaves its processor to others
// instead of spinning in the library's blocking form.
void complete(MPI_Request& request) {
  const double start = MPI_Wtime();
  long pauseNs = 20000;
  for (;;) {
    int done = 0;
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    if (done) return;
    if (MPI_Wtime() - start < 2e-4) continue;
    const timespec pause{0, pauseNs};
    nanosleep(&pause, nullptr);
    pauseNs = std::min(2 * pauseNs, 1000000L);
  }
}

class MpiComm final : public Comm {
 public:
  MpiComm() {
    MPI_Comm_size(MPI_COMM_WORLD, &_size);
    MPI_Comm_rank(MPI_COMM_WORLD, &_rank);
  }
  ~MpiComm() override { finalize(); }
  int rank() const override { return _rank; }
  int size() const override { return _size; }
  void barrier() override {
    if (!mpiRunning()) return;
    MPI_Request request;
    MPI_Ibarrier(MPI_COMM_WORLD, &request);
    complete(request);
  }
  void broadcast(int& value, int root) override {
    if (!mpiRunning()) return;
    MPI_Request request;
    MPI_Ibcast(&value, 1, MPI_INT, root, MPI_COMM_WORLD, &request);
    complete(request);
  }
  double wallTime() const override { return MPI_Wtime(); }
  [[noreturn]] void abort(int status) override { stop(status); }
  void finalize() override {
    if (mpiRunning()) MPI_Finalize();
  }
  bool isMPI() const override { return true; }

 private:
  int _rank = 0;
  int _size = 1;
};

}  // namespace

std::unique_ptr<Comm> startComm(int& argc, char**& argv) {
  if (MPI_Init(&argc, &argv) != MPI_SUCCESS) {
    std::fprintf(stderr, "MPI initialization error\n");
    std::exit(1);
  }
  setStopHandler(abortJob);
  // Every rank writes to the one terminal mpirun forwards: the error stream
  // goes out a whole line at a time, so that the ranks' lines never mix
  // within a line (an unbuffered stream writes each piece of a message apart).
  std::setvbuf(stderr, nullptr, _IOLBF, BUFSIZ);
  std::cerr.unsetf(std::ios_base::unitbuf);
  return std::make_unique<MpiComm>();
}

}  // namespace quor
