// quorSAPrepOff: indexes each partition of a pathway database by voxel
// group for the fascicle search. Built with MPI (one process per partition)
// as quorSAPrepOff and without as quorSAPrepOff_serial (partition 0).
#include "Comm.h"
#include "quorPrepOff.h"
#include "quorStop.h"

int main(int argc, char** argv) {
  std::unique_ptr<quor::Comm> comm = quor::startComm(argc, argv);
  return quor::runProgram("quorSAPrepOff", [&] { return quorPrepOff::run(argc, argv, *comm); });
}
