// Feeds arbitrary bytes to the version-less database's list readers
// (loadDatabaseAsVector, loadAndAppendDatabaseAsVector) and, as the file to
// bring up to date, to appendDatabaseFile: its scan for the end of the last
// counted record. The database appended is the file's own pathways and one
// more when the file loads, else two pathways of the harness; either way the
// tail scan meets records that may or may not be the database's. Any input
// must give a list, a refusal or an append, never a crash, a hang, an
// outsized allocation or a write before the file's last counted record.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "FuzzScratch.h"
#include "legacy/pathlib/DTIPathwayDatabase.h"
#include "legacy/pathlib/DTIPathwayFactory.h"
#include "legacy/pathlib/DTIPathwayIO.h"

namespace {

const std::string& file() {
  static const std::string path = [] {
    std::cerr.setstate(std::ios::badbit);  // the readers' progress and messages
    std::filesystem::create_directories(fuzz::scratchPath());
    return fuzz::scratchPath() + "/db.dat";
  }();
  return path;
}

std::shared_ptr<legacy::DTIPathway> pathway(legacy::DTIPathwayFactory& factory, int points) {
  std::shared_ptr<legacy::DTIPathway> p = factory.createPathway(legacy::PATHWAY_ALGORITHM_METROPOLIS);
  for (int i = 0; i < points; ++i) p->store().append(Vector3<float>(float(i), 1.5f, 2.5f));
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  double origin[3] = {0, 0, 0};
  legacy::DTIStatisticHeaderList headers;
  std::vector<std::shared_ptr<legacy::DTIPathway>> list;
  {
    std::istringstream is(bytes, std::ios::binary);
    legacy::DTIPathwayIO::loadDatabaseAsVector(is, origin, headers, list);
  }
  if (!headers.empty()) {
    std::istringstream is(bytes, std::ios::binary);
    legacy::DTIPathwayIO::loadAndAppendDatabaseAsVector(headers, is, origin, list);
  }

  legacy::DTIPathwayFactory factory;
  std::unique_ptr<legacy::DTIPathwayDatabase> db;
  {
    std::istringstream is(bytes, std::ios::binary);
    db = legacy::DTIPathwayIO::loadDatabase(is, origin, false);
  }
  if (!db) {
    db = std::make_unique<legacy::DTIPathwayDatabase>();
    for (int i = 0; i < 2; ++i) db->addPathway(pathway(factory, 3 + i));
  }
  const int n = db->getNumFibers();
  db->addPathway(n > 0 ? std::shared_ptr<legacy::DTIPathway>(db->getPathway(n - 1)->deepCopy(&factory))
                       : pathway(factory, 4));
  fuzz::writeWholeFile(file(), data, size);
  legacy::DTIPathwayIO::appendDatabaseFile(db.get(), nullptr, nullptr, file().c_str());
  return 0;
}
