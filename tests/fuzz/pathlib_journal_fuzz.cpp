// Feeds arbitrary bytes to the append journal of version-2 .pdb files: the
// inspection of an undo record beside a file (DTIPdbAppendJournal::inspect)
// and the reading of the file as its last complete save left it
// (openLastCompleteSave, read through the .pdb reader as the scorer reads
// it). The input: one byte of flags, four bytes (little-endian) giving the
// .pdb file's length, that many bytes of .pdb file, and the rest as the undo
// record. With flag bit 0 the harness makes the record name the file as it is
// on this disk (device and inode) and seals it with a valid checksum, so that
// mutations reach the checks past those. Any input must give a state and a
// database or a refusal, never a crash, a hang, an outsized allocation or a
// read past the file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

#include "ByteOrder.h"
#include "DTIPathwayIO.h"
#include "DTIPdbAppendJournal.h"
#include "FuzzScratch.h"

namespace {

const std::string& file() {
  static const std::string path = [] {
    std::cerr.setstate(std::ios::badbit);  // the readers' progress and messages
    std::cout.setstate(std::ios::badbit);
    std::filesystem::create_directories(fuzz::scratchPath());
    return fuzz::scratchPath() + "/out.pdb";
  }();
  return path;
}

// The record's layout: magic (8), format (4), header size, old and new counts
// (4 each), old and new lengths, device, inode (8 each), in the current
// layout (format 3) the old table's checksum (8), then how many bytes of the
// old table it holds (8; all of them in the earlier layout, format 1, only
// the head that the append's copy overlaps in the current one), those bytes,
// and a checksum (8): the length in the upper half, zlib's CRC-32 of
// everything before it in the lower.
constexpr std::size_t kDeviceAt = 40, kInodeAt = 48, kFixedBytes = 64;

void seal(std::vector<unsigned char>& record, const std::string& pdb) {
  if (record.size() < kFixedBytes + 8) return;
  struct stat st;
  if (::stat(pdb.c_str(), &st) != 0) return;
  const unsigned char magic[8] = {'K', 'V', 'P', 'D', 'B', 'U', 'N', 'D'};
  std::copy(magic, magic + 8, record.begin());
  kelvane::storeLE<std::uint64_t>(record.data() + kDeviceAt, static_cast<std::uint64_t>(st.st_dev));
  kelvane::storeLE<std::uint64_t>(record.data() + kInodeAt, static_cast<std::uint64_t>(st.st_ino));
  const std::size_t n = record.size() - 8;
  const std::uint64_t crc = ::crc32_z(::crc32_z(0L, Z_NULL, 0), record.data(), n);
  kelvane::storeLE<std::uint64_t>(record.data() + n, (static_cast<std::uint64_t>(n) << 32) ^ crc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const bool sealed = data[0] & 1;
  const std::size_t claimed = kelvane::loadLE<std::uint32_t>(data + 1);
  const std::size_t pdbBytes = claimed < size - 5 ? claimed : size - 5;
  const std::string& pdb = file();
  const std::string undo = DTIPdbAppendJournal::pathFor(pdb);
  fuzz::writeWholeFile(pdb, data + 5, pdbBytes);
  std::vector<unsigned char> record(data + 5 + pdbBytes, data + size);
  if (sealed) seal(record, pdb);
  fuzz::writeWholeFile(undo, record.data(), record.size());

  DTIPdbAppendJournal::Record r;
  std::string error;
  (void)DTIPdbAppendJournal::inspect(pdb, r, error);
  std::string note;
  std::unique_ptr<std::istream> in = DTIPdbAppendJournal::openLastCompleteSave(pdb, &note);
  if (in) std::unique_ptr<DTIPathwayDatabase> db(DTIPathwayIO::loadDatabasePDB(*in, false, nullptr, nullptr));
  return 0;
}
