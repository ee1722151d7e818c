// dremmoran: samples pathways between two regions with tempered Metropolis
// chains (or forward steps) from an older parameters file and the volumes it
// names, and writes them as a version-less pathway database.
//
//   dremmoran -v options_filename -p output_paths_filename
#include <exception>
#include <iostream>
#include <new>

#include "ProgramExit.h"
#include "legacy/sampler/DTIMetropolisSampler.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "Usage: -v options_filename -p output_paths_filename\n";
    return -1;
  }
  try {
    legacy::precomputeMetropolis(argv[4], argv[2], nullptr);
  } catch (const std::bad_alloc&) {
    kelvane::exitWithError("Out of memory.");
  } catch (const std::exception& e) {
    kelvane::exitWithError(e.what());
  }
  return 0;
}
