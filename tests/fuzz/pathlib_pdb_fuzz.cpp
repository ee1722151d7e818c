// Feeds arbitrary bytes to the .pdb version-2 readers: whole-file loads with
// and without the millimetre offset, the appending reader and the single
// record reader. Any input must give a database, a refusal or null, never a
// crash, a hang or an outsized allocation.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "DTIPathwayIO.h"

namespace {

void quietErrors() {
  static const bool once = [] {
    std::cerr.setstate(std::ios::badbit);  // the readers' progress and messages
    std::cout.setstate(std::ios::badbit);
    return true;
  }();
  (void)once;
}

std::unique_ptr<DTIPathwayDatabase> twoStatistics() {
  auto db = std::make_unique<DTIPathwayDatabase>();
  db->addStatisticHeader(new DTIPathwayStatisticHeader("Length", "Cumulative", true, 0));
  db->addStatisticHeader(new DTIPathwayStatisticHeader("Score", "NA", false, 1));
  db->addAlgorithmHeader(new DTIPathwayAlgorithmHeader("Velquist"));
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quietErrors();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    std::istringstream is(bytes, std::ios::binary);
    std::unique_ptr<DTIPathwayDatabase> db(DTIPathwayIO::loadDatabasePDB(is, false, nullptr, nullptr));
  }
  {
    std::istringstream is(bytes, std::ios::binary);
    double acpc[3] = {1, 2, 3};
    double voxel[3] = {2, 2, 2};
    std::unique_ptr<DTIPathwayDatabase> db(DTIPathwayIO::loadDatabasePDB(is, false, acpc, voxel));
  }
  {
    std::unique_ptr<DTIPathwayDatabase> db = twoStatistics();
    std::istringstream is(bytes, std::ios::binary);
    double acpc[3] = {0, 0, 0};
    DTIPathwayIO::loadAndAppendDatabasePDB(db.get(), is, true, acpc);
  }
  {
    std::unique_ptr<DTIPathwayDatabase> db = twoStatistics();
    std::istringstream is(bytes, std::ios::binary);
    std::unique_ptr<DTIPathway> p(DTIPathwayIO::loadPathwayPDB(is, db.get(), true));
  }
  return 0;
}
