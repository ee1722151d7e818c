// Feeds arbitrary text to the older parameters-file reader: it must give a
// record or raise its error, never hang (the reading loops are bounded by
// the text) or read past it.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "legacy/pathlib/DTIFatalError.h"
#include "legacy/pathlib/DTITractParamsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    std::cerr.setstate(std::ios::badbit);
    return true;
  }();
  (void)quiet;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    auto p = legacy::DTITractParamsFile::load060822(in, "fuzz");
    (void)p->text060822();
  } catch (const legacy::DTIFatalError&) {
  }
  return 0;
}
