// Feeds arbitrary bytes, as a partition of a pathway database (.Bfloat, and
// the same bytes as a spline-compressed .SBfloat), to the database manager:
// the scan of the whole partition record by record, as the indexing tool and
// the error tool walk it, then the records found read again by id, whole and
// as segments, alone and as one list. Any partition must be walked to its
// end or to a refusal naming it, never read past its end, loop, or make the
// reader allocate for points that are not there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "FuzzScratch.h"
#include "quorPDBManager.h"

namespace {

void walk(const std::string& root) {
  quorPDBManager m(root);
  quorPID cursor;
  m.initIncPDBAccess(0, cursor);
  std::vector<quorPID> found;
  std::uint32_t last = 0;
  for (;;) {
    const quorPID id = cursor;
    std::unique_ptr<DTIPathway> p = m.getNextIncPDBPathway(cursor);
    if (!p) break;
    // The cursor moves forward, or stays on a last record it cannot pass.
    if (!found.empty() && id.nFileOffset <= last) std::abort();
    last = id.nFileOffset;
    found.push_back(id);
    if (p->getNumPoints() > 1) found.emplace_back(0, id.nFileOffset, 0, static_cast<std::int16_t>(p->getNumPoints() - 1));
    if (cursor == id) break;
  }
  const quorPDBManager::ReadStatus end = m.lastStatus();
  if (end != quorPDBManager::ReadStatus::End && m.lastError().find(m.getPDBFilename(0)) == std::string::npos)
    std::abort();
  for (const quorPID& id : found)
    if (!m.getPathwayByPID(id)) std::abort();  // a record the scan read reads again
  const std::vector<std::unique_ptr<DTIPathway>> all = m.getPathwayByPID(found);
  for (const auto& p : all)
    if (!p) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    std::cerr.setstate(std::ios::badbit);  // the readers' warnings
    std::filesystem::create_directories(fuzz::scratchPath());
    return fuzz::scratchPath() + "/";
  }();
  for (const char* ending : {"Bfloat", "SBfloat"}) {
    const std::string root = folder + "run_0." + ending;
    fuzz::writeWholeFile(root, data, size);
    walk(root);
  }
  return 0;
}
