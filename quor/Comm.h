// The fascicle programs' view of their process group: rank and size, a
// barrier, a broadcast of one int, wall time, abort and finalise. The MPI
// implementation lives in its own target (kelvane_quor_mpi); the serial one
// is a group of one. Algorithms talk to this interface only, so each program
// is one source built twice.
#pragma once

#include <memory>

namespace quor {

class Comm {
 public:
  virtual ~Comm() = default;
  virtual int rank() const = 0;
  virtual int size() const = 0;
  virtual void barrier() = 0;
  // Every rank receives root's value.
  virtual void broadcast(int& value, int root) = 0;
  // Seconds of wall-clock time; the serial build counts whole seconds.
  virtual double wallTime() const = 0;
  // Ends every process of the group with the status.
  [[noreturn]] virtual void abort(int status) = 0;
  // Leaves the group; later calls do nothing.
  virtual void finalize() = 0;
  // True for the MPI build (even with one process).
  virtual bool isMPI() const = 0;
};

// Rank 0 of a group of one; collectives do nothing; time() in whole seconds.
class SerialComm final : public Comm {
 public:
  int rank() const override { return 0; }
  int size() const override { return 1; }
  void barrier() override {}
  void broadcast(int&, int) override {}
  double wallTime() const override;
  [[noreturn]] void abort(int status) override;
  void finalize() override {}
  bool isMPI() const override { return false; }
};

// Starts the group of this build: MPI_Init in the MPI build ("MPI
// initialization error" and status 1 when it fails), a SerialComm otherwise.
// The MPI build also routes the stop function (quorStop.h) to MPI_Abort.
std::unique_ptr<Comm> startComm(int& argc, char**& argv);

// True on every rank when ok is true on every rank (one broadcast per rank),
// so that ranks that decided differently still take the same branch.
bool allRanksOk(Comm& comm, bool ok);

}  // namespace quor
