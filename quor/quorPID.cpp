/*
 * Converts ids to and from their stored records, saves lists of them, searches such lists and
 * builds the names of model files. encode and decode alone fix the place of each field, and the
 * stream functions and savePIDFile go through them, as does the manager's loading of id files. A
 * save encodes the full list in memory first, then either replaces the file or appends to it.
 * Searches compare the ids pointed to, not the pointers.
 */
#include "quorPID.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "AtomicFileWriter.h"
#include "ByteOrder.h"
#include "quorStop.h"

std::string quorPID::getString() const {
  std::ostringstream s;
  s << "FileNum: " << FileNum << " Offset: " << nFileOffset << " sID1: " << sID1 << " sID2: " << sID2;
  return s.str();
}

// The fields start at bytes 0, 2, 6 and 8, and r must have room for recordSize bytes. File 1,
// offset 256, points -1 to 5 become 00 01, 00 00 01 00, FF FF, 00 05. Changing this layout makes
// existing id files unreadable.
void quorPID::encode(const quorPID& id, unsigned char* r) {
  kelvane::storeBE<std::int16_t>(r, id.FileNum);
  kelvane::storeBE<std::uint32_t>(r + 2, id.nFileOffset);
  kelvane::storeBE<std::int16_t>(r + 6, id.sID1);
  kelvane::storeBE<std::int16_t>(r + 8, id.sID2);
}

quorPID quorPID::decode(const unsigned char* r) {
  return quorPID(kelvane::loadBE<std::int16_t>(r), kelvane::loadBE<std::uint32_t>(r + 2),
                 kelvane::loadBE<std::int16_t>(r + 6), kelvane::loadBE<std::int16_t>(r + 8));
}

void quorPID::writePID(const quorPID& id, std::ostream& out) {
  unsigned char r[recordSize];
  encode(id, r);
  out.write(reinterpret_cast<const char*>(r), recordSize);
}

// id is left untouched when false is returned. The buffer starts as zeros, so bytes absent after
// the first field decode as zero.
bool quorPID::readPID(quorPID& id, std::istream& in) {
  unsigned char r[recordSize] = {};
  in.read(reinterpret_cast<char*>(r), 2);
  if (in.gcount() != 2) return false;
  in.read(reinterpret_cast<char*>(r + 2), recordSize - 2);
  id = decode(r);
  return true;
}

namespace {

// Runs before any file is opened, so a null entry is caught before the save touches the disk.
std::vector<unsigned char> encodeAll(const std::vector<spPID>& ids) {
  std::vector<unsigned char> bytes(ids.size() * quorPID::recordSize);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    QUOR_CHECK(ids[i]);
    quorPID::encode(*ids[i], bytes.data() + i * quorPID::recordSize);
  }
  return bytes;
}

bool saveFailed(const char* name, const std::string& why) {
  std::cerr << "Cannot save id file " << name << ": " << why << "\n";
  return false;
}

}  // namespace

bool quorPID::savePIDFile(const char* name, const std::vector<spPID>& ids, bool truncate) {
  const std::vector<unsigned char> bytes = encodeAll(ids);
  if (truncate) {
    kelvane::AtomicFileWriter out(name);
    if (!out.write(bytes.data(), bytes.size()) || !out.commit()) return saveFailed(name, out.error());
    return true;
  }
  errno = 0;
  std::FILE* f = std::fopen(name, "ab");
  if (!f) return saveFailed(name, std::strerror(errno));
  // An empty list writes nothing, but the file has been created by the open above.
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The call stands before "&& ok" so that it runs even after a failed write; the same order below
  // makes sure the file is closed. Buffered bytes may reach the disk only here, so these results
  // count as part of the write.
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) return saveFailed(name, "write failed");
  return true;
}

bool CmpSPPID::operator()(const spPID& a, const spPID& b) const {
  QUOR_CHECK(a && b);
  return *a == *b;
}

// The segments are ignored, so this finds any fascicle cut from the same pathway.
bool CmpPIDOff::operator()(const spPID& a, const quorPID& b) const {
  QUOR_CHECK(a);
  return a->samePathway(b);
}

// A linear search; with duplicates the lowest index is returned.
unsigned int quorPID::FindSPID(const std::vector<spPID>& ids, const spPID& id) {
  QUOR_CHECK(id);
  const CmpSPPID same;
  for (std::size_t i = 0; i < ids.size(); ++i)
    if (same(ids[i], id)) return static_cast<unsigned int>(i);
  return static_cast<unsigned int>(ids.size());
}

bool quorPID::VecHasSPID(const std::vector<spPID>& ids, const spPID& id) {
  return FindSPID(ids, id) != ids.size();
}

namespace {
// With dir "out/" and ending ".pid", id 3 gives out/model_3.pid and id -1 gives out/model.pid.
void modelName(std::string& out, const std::string& dir, int id, const char* ending) {
  std::ostringstream s;
  s << dir << "model";
  if (id >= 0) s << "_" << id;
  s << ending;
  out = s.str();
}
}  // namespace

void quorPID::getModelFilename(std::string& out, const std::string& dir, int id) { modelName(out, dir, id, ".pid"); }

void quorPID::getModelScoreFilename(std::string& out, const std::string& dir, int id) {
  modelName(out, dir, id, ".score");
}
