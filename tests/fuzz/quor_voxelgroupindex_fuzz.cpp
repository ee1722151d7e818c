// Feeds arbitrary bytes, as a partition's voxel-group index file, to the
// search's reader: once with as many groups as the file announces (up to a
// bound, so that the counts and offsets that follow are read) and once with
// the 64 groups of a 10³ subvolume in groups of 3³. Any file must load or be
// refused with every group empty, never be read past its end or make the
// reader allocate for offsets that are not there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ByteOrder.h"
#include "FuzzScratch.h"
#include "quorVoxelGroupIndex.h"

namespace {

void readAs(const std::string& name, std::size_t groupCount, std::uint64_t fileSize) {
  std::vector<VecOff> groups(groupCount, VecOff{7});
  std::string message;
  const quorVoxelGroupIndex::Status s = quorVoxelGroupIndex::read(name, groups, message);
  std::uint64_t words = 1;
  for (const VecOff& g : groups) {
    if (s != quorVoxelGroupIndex::Status::Ok && !g.empty()) std::abort();  // a refusal leaves every group empty
    words += 1 + g.size();
  }
  // A whole file is exactly its words.
  if (s == quorVoxelGroupIndex::Status::Ok && words * 4 != fileSize) std::abort();
  if (s != quorVoxelGroupIndex::Status::Ok && message.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string name = [] {
    std::filesystem::create_directories(fuzz::scratchPath());
    return fuzz::scratchPath() + "/vox_0.off";
  }();
  fuzz::writeWholeFile(name, data, size);
  const std::uint32_t announced = size >= 4 ? kelvane::loadBE<std::uint32_t>(data) : 0;
  readAs(name, announced <= 4096u ? announced : 4096u, size);
  readAs(name, 64, size);
  return 0;
}
