// quorError: scores a fascicle network against the measured signal of a
// subvolume and writes its error, density, fraction and (on request)
// prediction and ratio maps. Built with MPI as quorError (each process scores
// its own partition when no model file is given) and without as
// quorError_serial.
#include "Comm.h"
#include "Timer.h"
#include "quorCmdLine.h"
#include "quorError.h"
#include "quorStop.h"

int main(int argc, char** argv) {
  quorError alg;
  alg.StartMPI(quor::startComm(argc, argv));
  return quor::runProgram("quorError", [&] {
    alg.ParseCmdLine(argc, argv);
    // One job writes the maps at a time.
    const std::vector<kelvane::OutputLock> locks = quor::lockOutputFiles(alg.comm(), alg.outputFiles());
    Timer timer(alg.comm());
    timer.setStart();
    alg.Init();
    alg.Run();
    alg.EndMPI(timer);
    return alg.exitStatus();
  });
}
