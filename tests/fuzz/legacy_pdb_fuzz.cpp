// Feeds arbitrary bytes to the version-less database readers: the whole-file
// load, the appending load (into a database with a per-point statistic) and
// the single-record reader. Any input must give a database, a refusal or
// null, never a crash, a hang or an outsized allocation.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "legacy/pathlib/DTIPathwayIO.h"

namespace {

void quietErrors() {
  static const bool once = [] {
    std::cerr.setstate(std::ios::badbit);  // the readers' progress and messages
    return true;
  }();
  (void)once;
}

std::unique_ptr<legacy::DTIPathwayDatabase> twoStatistics() {
  auto db = std::make_unique<legacy::DTIPathwayDatabase>();
  db->addStatisticHeader(std::make_unique<legacy::DTIPathwayStatisticHeader>("Length", "Distance", true, true, true, 0));
  db->addStatisticHeader(std::make_unique<legacy::DTIPathwayStatisticHeader>("Score", "N/A", true, false, true, 1));
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quietErrors();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  double origin[3] = {0, 0, 0};
  {
    std::istringstream is(bytes, std::ios::binary);
    std::unique_ptr<legacy::DTIPathwayDatabase> db = legacy::DTIPathwayIO::loadDatabase(is, origin, true);
  }
  {
    auto db = twoStatistics();
    std::istringstream is(bytes, std::ios::binary);
    legacy::DTIPathwayIO::loadAndAppendDatabase(db.get(), is, origin, false);
  }
  {
    auto db = twoStatistics();
    std::istringstream is(bytes, std::ios::binary);
    std::unique_ptr<legacy::DTIPathway> p = legacy::DTIPathwayIO::loadPathway(is, db.get());
  }
  return 0;
}
