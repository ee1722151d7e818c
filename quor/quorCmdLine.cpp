/*
 * Turns command-line text into the values a run needs and ends the process in an orderly way when
 * that cannot be done. Option values pass from TCLAP through copyTo into an AlgCmdLine record, and
 * the locks on the outputs are agreed between the ranks through one broadcast. Rejected options,
 * help requests and refused locks all end in finishAndExit, so the process group is finalised
 * before the process goes.
 */
#include "quorCmdLine.h"

#include "ProgramExit.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <sstream>

namespace quor {

std::vector<int> parseSubBoxUnsigned(const std::string& text) {
  std::istringstream s(text);
  std::vector<int> out;
  unsigned int v;
  while (s >> v) {
    out.push_back(static_cast<int>(v));
    s.get();  // one separator, whatever it is
  }
  return out;
}

// The separator must not be white space here: in "10 40" the 4 is taken as the separator and 0 is
// read next.
std::vector<int> parseSubBoxSigned(const std::string& text) {
  std::istringstream s(text);
  std::vector<int> out;
  int v;
  char separator;
  while (s >> v) {
    out.push_back(v);
    s >> separator;
  }
  return out;
}

std::string withTrailingSlash(const std::string& dir) { return dir + "/"; }

// Each argument registers itself with cmd as it is constructed, so the member order in the struct
// sets the option order. TCLAP keeps pointers to them, so this object must outlive the parse.
ObservationArgs::ObservationArgs(TCLAP::CmdLine& cmd, bool pdbRequired, bool outRequired)
    : mask("m", "mask", "Exclusion mask volume filename.", false, "", "filename", cmd),
      gm("g", "gm", "Gray matter volume filename.", false, "", "filename", cmd),
      vec("", "vec", "bvec filename.", true, "", "filename", cmd),
      val("", "val", "bval filename.", true, "", "filename", cmd),
      ten("", "ten", "Tensor volume filename.", false, "", "filename", cmd),
      i0("0", "I0", "I0 volume filename.", true, "", "filename", cmd),
      raw("r", "raw", "Raw filename.", true, "", "filename", cmd),
      pdb("d", "pdb", "PDB root filename.", pdbRequired, "", "filename", cmd),
      out("o", "output_dir", "Directory to store the PID files.", outRequired, "", "filename", cmd) {}

void ObservationArgs::copyTo(AlgCmdLine& cl) const {
  cl.strI0 = i0.getValue();
  cl.strTensor = ten.getValue();
  cl.strGM = gm.getValue();
  cl.strMask = mask.getValue();
  cl.strBVal = val.getValue();
  cl.strBVec = vec.getValue();
  cl.strRaw = raw.getValue();
  cl.strPDBRoot = pdb.getValue();
  cl.strOutDir = withTrailingSlash(out.getValue());
}

void finishAndExit(Comm& comm, int status) {
  std::fflush(stdout);
  // A failed finish turns success into status 1, but an earlier failure keeps its own status.
  if (!kelvane::finishSaveRun() && status == 0) status = 1;
  std::fflush(stderr);
  comm.finalize();
  std::exit(status);
}

namespace {

std::vector<kelvane::OutputLock> lockOutputs(Comm& comm, const std::vector<std::string>& outputs, bool folder) {
  std::vector<kelvane::OutputLock> locks;
  int ok = 1;
  if (comm.rank() == 0) {
    for (const std::string& output : outputs) {
      locks.push_back(folder ? kelvane::OutputLock::folder(output) : kelvane::OutputLock::file(output));
      if (locks.back().refused()) {
        std::cerr << locks.back().message() << std::endl;
        // std::exit does not destroy locals, so locks already taken are released here.
        locks.clear();
        ok = 0;
        break;
      }
    }
    if (ok) kelvane::OutputLock::holdForTest();
  }
  // Every rank must reach this broadcast, which is why a refusal on rank 0 leaves the loop instead
  // of returning.
  comm.broadcast(ok, 0);
  if (!ok) finishAndExit(comm, 1);
  if (comm.rank() != 0 && folder)
    for (const std::string& output : outputs) locks.push_back(kelvane::OutputLock::sharedFolder(output));
  return locks;
}

}  // namespace

std::vector<kelvane::OutputLock> lockOutputFolder(Comm& comm, const std::string& folder) {
  return lockOutputs(comm, {folder}, true);
}

std::vector<kelvane::OutputLock> lockOutputFiles(Comm& comm, const std::vector<std::string>& files) {
  return lockOutputs(comm, files, false);
}

void parseCommandLine(TCLAP::CmdLine& cmd, int argc, char** argv, Comm& comm) {
  // With its own handling on, TCLAP would exit inside parse and skip comm.finalize.
  cmd.setExceptionHandling(false);
  int status = 1;
  try {
    cmd.parse(argc, argv);
    return;
  } catch (TCLAP::ArgException& e) {
    try {
      // failure prints the report and then throws ExitException, which carries the status.
      cmd.getOutput()->failure(cmd, e);
    } catch (TCLAP::ExitException& ee) {
      status = ee.getExitStatus();
    }
  } catch (TCLAP::ExitException& ee) {
    status = ee.getExitStatus();
  }
  finishAndExit(comm, status);
}

void declarationFailed(const TCLAP::ArgException& e, Comm& comm) {
  std::cerr << "error: " << e.error() << " for arg " << e.argId() << std::endl;
  finishAndExit(comm, 1);
}

unsigned int clockSeed() {
  if (const char* s = std::getenv("KELVANE_TEST_SEED")) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(s, &end, 10);
    // The whole text must be a number: "12x" or an empty value falls through to the clock.
    if (end && end != s && *end == '\0') return static_cast<unsigned int>(v);
  }
  return static_cast<unsigned int>(std::time(nullptr));
}

std::string seedList(unsigned int t, int size) {
  std::ostringstream s;
  s << "Seed(s): ";
  // With t = 100 and size = 3 this gives "100,101,102"; the unsigned sum wraps to 0 past its
  // maximum.
  for (int r = 0; r < size; ++r) s << (r ? "," : "") << t + static_cast<unsigned int>(r);
  return s.str();
}

}  // namespace quor
