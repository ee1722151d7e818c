/*
 * Names, reads and writes the voxel-group index of a partition. read keeps a count of the bytes
 * not yet consumed, tests each announced length against it and requires it to end at zero. write
 * encodes the groups into a buffer and passes it to an atomic writer; the overload taking a file
 * name calls the other one and then commits. Failures come back as a status or false together with
 * a message.
 */
#include "quorVoxelGroupIndex.h"

#include <cstdio>
#include <limits>

#include "ByteOrder.h"
#include "quorFileCheck.h"

namespace {

// A group without offsets may have a null data pointer, so a read of zero bytes succeeds without
// calling fread.
bool readBytes(std::FILE* f, void* dst, std::size_t n) { return n == 0 || std::fread(dst, 1, n, f) == n; }

}  // namespace

namespace {

// The voxels folder under the output folder, with one separator between them
// however the folder was given ("out" or "out/").
std::string voxelsFolder(const std::string& dir) {
  return (!dir.empty() && dir.back() == '/' ? dir : dir + "/") + "voxels/";
}

}  // namespace

std::string quorVoxelGroupIndex::fileName(const std::string& dir, int rank) {
  std::string name = voxelsFolder(dir) + "vox";
  // Rank 3 gives voxels/vox_3.off under the folder; a negative rank gives voxels/vox.off.
  if (rank >= 0) name += "_" + std::to_string(rank);
  return name + ".off";
}

std::string quorVoxelGroupIndex::labelFileName(const std::string& dir) { return voxelsFolder(dir) + "vglabel.nii.gz"; }

quorVoxelGroupIndex::Status quorVoxelGroupIndex::read(const std::string& name, std::vector<VecOff>& groups,
                                                      std::string& message) {
  message.clear();
  const auto fail = [&](Status s, const std::string& why) {
    // Swapping with a temporary releases the memory, which clear would keep. The number of groups
    // stays as the caller set it.
    for (VecOff& g : groups) VecOff().swap(g);
    message = why;
    return s;
  };
  quorFileCheck why;
  const quorFileCheck::FilePtr f = quorFileCheck::open(name, why);
  if (!f)
    return fail(why.missing() ? Status::Missing : Status::Unreadable,
                "Cannot open the voxel-group index " + name + ": " + why.reason() + ".");
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return fail(Status::Corrupt, "Cannot read the voxel-group index " + name + ".");
  const long end = std::ftell(f.get());
  if (end < 0 || std::fseek(f.get(), 0, SEEK_SET) != 0)
    return fail(Status::Corrupt, "Cannot read the voxel-group index " + name + ".");
  // The file size, found by seeking to the end, is the budget that each read below is charged
  // against.
  std::uint64_t left = static_cast<std::uint64_t>(end);

  const auto truncated = [&](const std::string& where) {
    return fail(Status::Corrupt, "Voxel-group index " + name + " is truncated (" + where + ").");
  };
  unsigned char word[4];
  if (left < 4 || !readBytes(f.get(), word, 4)) return truncated("no group count");
  left -= 4;
  const std::uint32_t n = kelvane::loadBE<std::uint32_t>(word);
  if (n != groups.size())
    return fail(Status::WrongCount, "Group size not correct: " + std::to_string(n) + "!=" + std::to_string(groups.size()));

  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (left < 4 || !readBytes(f.get(), word, 4)) return truncated("group " + std::to_string(g) + " has no count");
    left -= 4;
    const std::uint32_t c = kelvane::loadBE<std::uint32_t>(word);
    // Widened to 64 bits before multiplying: a count of 1073741824 times 4 would wrap to 0 in 32
    // bits and pass the test.
    if (static_cast<std::uint64_t>(c) * 4 > left)
      return truncated("group " + std::to_string(g) + " announces " + std::to_string(c) + " offsets, " +
                       std::to_string(left / 4) + " remain");
    VecOff& list = groups[g];
    list.resize(c);
    if (!readBytes(f.get(), list.data(), static_cast<std::size_t>(c) * 4)) return truncated("read failed");
    left -= static_cast<std::uint64_t>(c) * 4;
    // Decoded in place: each value's four bytes are read before it is stored.
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(list.data());
    for (std::uint32_t i = 0; i < c; ++i) list[i] = kelvane::loadBE<std::uint32_t>(raw + 4 * static_cast<std::size_t>(i));
  }
  // A well-formed file ends exactly with its last group, so leftover bytes mean that the counts
  // and the contents disagree.
  if (left != 0)
    return fail(Status::Corrupt, "Voxel-group index " + name + " holds " + std::to_string(left) +
                                     " bytes beyond its last group.");
  return Status::Ok;
}

bool quorVoxelGroupIndex::write(kelvane::AtomicFileWriter& out, const std::vector<VecOff>& groups,
                                std::string& message) {
  message.clear();
  constexpr std::size_t maxCount = std::numeric_limits<std::uint32_t>::max();
  if (groups.size() > maxCount) {
    message = "Too many voxel groups for an index file: " + std::to_string(groups.size()) + ".";
    return false;
  }
  std::vector<unsigned char> bytes;
  // Appends one integer to the buffer. The position is kept as an index because resize may move
  // the storage.
  const auto put = [&bytes](std::uint32_t v) {
    const std::size_t at = bytes.size();
    bytes.resize(at + 4);
    kelvane::storeBE<std::uint32_t>(bytes.data() + at, v);
  };
  put(static_cast<std::uint32_t>(groups.size()));
  for (const VecOff& g : groups) {
    // Checked before the cast below, which would otherwise silently cut the count down to its low
    // 32 bits.
    if (g.size() > maxCount) {
      message = "Too many offsets in one voxel group for an index file: " + std::to_string(g.size()) + ".";
      return false;
    }
    put(static_cast<std::uint32_t>(g.size()));
    const std::size_t at = bytes.size();
    bytes.resize(at + 4 * g.size());
    kelvane::storeArray(bytes.data() + at, g.data(), g.size(), kelvane::Endian::Big);
    // Written in pieces so that a large index is never held twice.
    if (bytes.size() >= (1u << 20)) {
      // Breaking out is enough, because the check after the loop also asks ok() and builds the
      // message.
      if (!out.write(bytes.data(), bytes.size())) break;
      bytes.clear();
    }
  }
  // Sends what is left below the 1 MiB threshold, which for a small index is the whole file.
  if (!out.write(bytes.data(), bytes.size()) || !out.ok()) {
    message = "Error writing to file: " + out.path() + " (" + out.error() + ")";
    return false;
  }
  return true;
}

bool quorVoxelGroupIndex::write(const std::string& name, const std::vector<VecOff>& groups, std::string& message) {
  kelvane::AtomicFileWriter out(name);
  // Returning here skips the commit, so an index that was only partly written does not replace the
  // named file.
  if (!write(out, groups, message)) return false;
  if (!out.commit()) {
    message = "Error writing to file: " + name + " (" + out.error() + ")";
    return false;
  }
  return true;
}
