// dremmoran: samples pathways between two regions with tempered Metropolis
// chains (or forward steps) from an older parameters file and the volumes it
// names, and writes them as a version-less pathway database.
//
//   dremmoran -v options_filename -p output_paths_filename
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "OutputLock.h"
#include "ProgramExit.h"
#include "SaveRun.h"
#include "legacy/sampler/DTIMetropolisSampler.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "Usage: -v options_filename -p output_paths_filename\n";
    return -1;
  }
  // One run writes the database at a time.
  const std::vector<kelvane::OutputLock> locks = kelvane::lockOutputsOrExit({argv[4]});
  try {
    // The chain's periodic writes sync at most every few seconds; the last
    // ones before success.
    kelvane::SaveRun saves;
    legacy::precomputeMetropolis(argv[4], argv[2], nullptr);
    std::string error;
    if (!saves.finish(error)) kelvane::exitWithError("Unable to sync pathway database " + std::string(argv[4]) + ": " + error);
  } catch (const std::bad_alloc&) {
    kelvane::exitWithError("Out of memory.");
  } catch (const std::exception& e) {
    kelvane::exitWithError(e.what());
  }
  return 0;
}
