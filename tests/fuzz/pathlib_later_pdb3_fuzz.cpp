// Feeds arbitrary bytes to the later revision's readers: the reader of .pdb
// versions 2 and 3 into a new database and into one that already holds
// pathways, the version-3 body reader, and the compressed Camino-layout
// float records. Any input must give a database, a refusal or null, never a
// crash, a hang or an outsized allocation; a database that was read must
// write and read back to the same number of pathways.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "DTIPathwayIOLater.h"

namespace {

void quietMessages() {
  static const bool once = [] {
    std::cerr.setstate(std::ios::badbit);  // the readers' progress and messages
    std::cout.setstate(std::ios::badbit);
    return true;
  }();
  (void)once;
}

std::unique_ptr<DTIPathwayDatabase> twoStatistics() {
  auto db = std::make_unique<DTIPathwayDatabase>();
  db->addStatisticHeader(new DTIPathwayStatisticHeader("Time", "NA", false, 0));
  db->addStatisticHeader(new DTIPathwayStatisticHeader("Length", "Local Length", true, 1));
  db->addAlgorithmHeader(new DTIPathwayAlgorithmHeader("Velquist"));
  auto* p = new DTIPathway(3);
  p->append(Vector3<float>(1, 2, 3));
  p->initializePathStatistics(2, db->getStatisticHeaders(), true);
  db->addPathway(p);
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quietMessages();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    std::istringstream is(bytes, std::ios::binary);
    double acpc[3] = {1, 2, 3};
    double voxel[3] = {2, 2, 2};
    std::unique_ptr<DTIPathwayDatabase> db(
        DTIPathwayIOLater::loadAndAppendDatabasePDB(is, nullptr, false, acpc, voxel));
    if (db) {
      std::ostringstream os(std::ios::binary);
      if (DTIPathwayIOLater::saveDatabasePDB(db.get(), os, nullptr, nullptr)) {
        std::istringstream again(os.str(), std::ios::binary);
        std::unique_ptr<DTIPathwayDatabase> back(
            DTIPathwayIOLater::loadAndAppendDatabasePDB(again, nullptr, false, nullptr, nullptr));
        if (!back || back->getNumFibers() != db->getNumFibers()) std::abort();
      }
    }
  }
  {
    std::unique_ptr<DTIPathwayDatabase> db = twoStatistics();
    std::istringstream is(bytes, std::ios::binary);
    DTIPathwayDatabase* got = DTIPathwayIOLater::loadAndAppendDatabasePDB(is, db.get(), false, nullptr, nullptr);
    if (got && got != db.get()) std::abort();  // a database given is the one returned
    if (!got && db->getNumFibers() != 1) std::abort();  // a refused file adds nothing
  }
  {
    std::unique_ptr<DTIPathwayDatabase> db = twoStatistics();
    std::istringstream is(bytes, std::ios::binary);
    DTIPathwayIOLater::loadDatabasePDB2Ver3(is, db.get(), false);
  }
  {
    std::istringstream is(bytes, std::ios::binary);
    std::unique_ptr<DTIPathwayDatabase> db(DTIPathwayIOLater::loadDatabaseBFLOAT(is, -1, true, true));
  }
  return 0;
}
