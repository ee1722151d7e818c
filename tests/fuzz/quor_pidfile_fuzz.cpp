// Feeds arbitrary bytes, as a model's id file, to the database manager's
// loader (all ids, at most three, none) and to the single-record reader over
// a stream. Any file must load whole ids or be refused with the list as it
// was, never be read past its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "FuzzScratch.h"
#include "quorPDBManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string name = [] {
    std::cerr.setstate(std::ios::badbit);  // the loader's refusals
    std::filesystem::create_directories(fuzz::scratchPath());
    return fuzz::scratchPath() + "/model.pid";
  }();
  fuzz::writeWholeFile(name, data, size);
  const bool whole = size % quorPID::recordSize == 0;
  const std::size_t records = size / quorPID::recordSize;
  quorPDBManager m;
  for (int count : {-1, 3, 0}) {
    m.clearPathwayPIDs();
    if (m.loadPIDFile(name.c_str(), count) != whole) std::abort();
    const std::size_t expected = !whole ? 0 : count < 0 ? records : std::min(records, static_cast<std::size_t>(count));
    if (m.getNumPathwayPIDs() != expected) std::abort();
    for (std::size_t i = 0; i < expected; ++i)
      if (m.getPathwayPID(static_cast<unsigned>(i)) != quorPID::decode(data + i * quorPID::recordSize)) std::abort();
    if (m.getPathwayPID(static_cast<unsigned>(expected)) != NOFASC) std::abort();
  }
  // Record by record from a stream: a record cut short still ends the stream.
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
  quorPID id;
  std::size_t read = 0;
  while (quorPID::readPID(id, in)) ++read;
  if (read != (size + quorPID::recordSize - 2) / quorPID::recordSize) std::abort();
  return 0;
}
