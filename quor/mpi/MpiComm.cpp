// The MPI build's group: the world communicator.
#include <mpi.h>

#include <cstdio>
#include <cstdlib>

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
  if (mpiRunning()) MPI_Abort(MPI_COMM_WORLD, status);
  std::exit(status);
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
    if (mpiRunning()) MPI_Barrier(MPI_COMM_WORLD);
  }
  void broadcast(int& value, int root) override {
    if (mpiRunning()) MPI_Bcast(&value, 1, MPI_INT, root, MPI_COMM_WORLD);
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
  return std::make_unique<MpiComm>();
}

}  // namespace quor
