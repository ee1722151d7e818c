// quorSA: searches for the fascicle network that best predicts the measured
// diffusion signal of a subvolume. Built with MPI as quorSA (process r
// searches partition r with voxel-group index r; the processes elect a
// common model at intervals) and without as quorSA_serial (partition 0).
#include "Comm.h"
#include "Timer.h"
#include "quorCmdLine.h"
#include "quorSA2.h"
#include "quorStop.h"

int main(int argc, char** argv) {
  quorSA2 alg;
  alg.StartMPI(quor::startComm(argc, argv));
  return quor::runProgram("quorSA", [&] {
    alg.ParseCmdLine(argc, argv);
    // One job searches in an output folder at a time, from reading its
    // starting model to the last save.
    const std::vector<kelvane::OutputLock> locks = quor::lockOutputFolder(alg.comm(), alg.cl().strOutDir);
    Timer timer(alg.comm());
    timer.setStart();
    alg.Init();
    alg.Run();
    EndMPI(alg, timer);
    return alg.exitStatus();
  });
}
