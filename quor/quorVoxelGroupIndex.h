// The voxel-group index file of a partition: for every voxel group of the
// subvolume, the byte offsets of the partition's records that pass through
// it. Only 32-bit unsigned integers, big-endian: the group count N, then per
// group its count c and its c offsets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "AtomicFileWriter.h"

using VecOff = std::vector<std::uint32_t>;

class quorVoxelGroupIndex {
 public:
  enum class Status {
    Ok,
    Missing,     // there is no such file
    Unreadable,  // the file is there but cannot be opened (a folder, its mode)
    WrongCount,  // its group count differs from the caller's
    Corrupt,     // truncated, or bytes beyond the last group
  };

  // dir + "/voxels/" + "vox" + ("_" + rank when rank >= 0) + ".off"; dir
  // already ends in "/" in the programs, which POSIX reads as one.
  static std::string fileName(const std::string& dir, int rank);
  // dir + "/voxels/" + "vglabel.nii.gz": the label volume of the groups.
  static std::string labelFileName(const std::string& dir);

  // Fills groups, sized by the caller to the expected group count, from the
  // file. Every count is checked against the bytes that remain before
  // anything is allocated. On any failure every group is left empty and
  // message says why, naming the file and, when it cannot be opened, the
  // system's reason (WrongCount: "Group size not correct: N!=size").
  static Status read(const std::string& name, std::vector<VecOff>& groups, std::string& message);

  // Writes N = groups.size() and every group in order. False (with message)
  // when a count does not fit 32 bits or the writer fails; the caller commits.
  static bool write(kelvane::AtomicFileWriter& out, const std::vector<VecOff>& groups, std::string& message);
  // The same to a named file, replaced only when complete.
  static bool write(const std::string& name, const std::vector<VecOff>& groups, std::string& message);
};
