// What the family's command lines share: the sub-box readers, the output
// directory's "/" and TCLAP parsing whose own exits (help, version, parse
// errors) leave the process group properly.
#pragma once

#include <string>
#include <vector>

#include <tclap/CmdLine.h>

#include "AlgCmdLine.h"
#include "Comm.h"
#include "OutputLock.h"

namespace quor {

// "10,40,12,50,0,30": numbers, each followed by one separator, until one
// cannot be read. The unsigned form (quorError, quorSAPrepOff) takes any
// separator character; the signed form (quorSA) skips white space before
// each separator. Empty text gives an empty list.
std::vector<int> parseSubBoxUnsigned(const std::string& text);
std::vector<int> parseSubBoxSigned(const std::string& text);

// The output directory with "/" appended, whatever it ends with.
std::string withTrailingSlash(const std::string& dir);

// The options that name the observation's files, the database and the
// output directory, declared on cmd in the order the algorithm programs list
// them (mask, gm, vec, val, ten, I0, raw, pdb, output_dir); the database and
// the output directory are required or not as the program says.
struct ObservationArgs {
  ObservationArgs(TCLAP::CmdLine& cmd, bool pdbRequired, bool outRequired);
  // The files into the record, the output directory with "/" appended.
  void copyTo(AlgCmdLine& cl) const;

  TCLAP::ValueArg<std::string> mask, gm, vec, val, ten, i0, raw, pdb, out;
};

// Parses the declared options. TCLAP's exits (help, version: status 0; a
// rejected command line: its "PARSE ERROR:" report and status 1) finalise
// the group first and then end the process with TCLAP's status.
void parseCommandLine(TCLAP::CmdLine& cmd, int argc, char** argv, Comm& comm);

// The handler of TCLAP errors raised while options are declared: "error: ",
// the text, " for arg " and the argument; the group is finalised and the
// process ends with status 1.
[[noreturn]] void declarationFailed(const TCLAP::ArgException& e, Comm& comm);

// Finalises the group and ends the process with the status.
[[noreturn]] void finishAndExit(Comm& comm, int status);

// One job writes its outputs at a time (the processes of one job share them
// by design). Rank 0 takes the lock of the output folder (lockOutputFolder)
// or of each output file (lockOutputFiles: every rank's files, in the order
// given) and tells every rank the outcome; a refusal ends every process with
// status 1 after rank 0 has printed it (naming the output and the run that
// holds it), before anything is written. What the result holds is held until
// it is destroyed or the process ends; the other ranks of the job count the
// folder as held too (kelvane::OutputLock::folderHeldHere). Rank 0 then
// waits in the test hook kelvane::OutputLock::holdForTest.
std::vector<kelvane::OutputLock> lockOutputFolder(Comm& comm, const std::string& folder);
std::vector<kelvane::OutputLock> lockOutputFiles(Comm& comm, const std::vector<std::string>& files);

// Seeds: the clock's seconds (or KELVANE_TEST_SEED, for tests only) ...
unsigned int clockSeed();
// ... and the seed list line of a group of size processes: "Seed(s): t,t+1,...".
std::string seedList(unsigned int t, int size);

}  // namespace quor
