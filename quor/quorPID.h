// A fascicle's id: the partition that holds its pathway, the byte at which
// the pathway's record begins there, and the run of points it keeps. Models
// are lists of ids, stored as id files: headerless runs of 10-byte records,
// every field big-endian.
#pragma once

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

class quorPID;
using spPID = boost::shared_ptr<quorPID>;

class quorPID {
 public:
  constexpr quorPID() = default;
  constexpr quorPID(std::int16_t file, std::uint32_t offset, std::int16_t first, std::int16_t last)
      : FileNum(file), nFileOffset(offset), sID1(first), sID2(last) {}

  std::int16_t FileNum = -1;      // partition number
  std::uint32_t nFileOffset = 0;  // byte offset of the pathway's record in the partition
  std::int16_t sID1 = 0;          // first point kept; negative: the first point
  std::int16_t sID2 = 0;          // last point kept (inclusive); negative: the last point

  static constexpr std::size_t recordSize = 10;

  // Both name the same pathway, whatever their segments.
  bool samePathway(const quorPID& o) const { return FileNum == o.FileNum && nFileOffset == o.nFileOffset; }
  friend bool operator==(const quorPID& a, const quorPID& b) {
    return a.samePathway(b) && a.sID1 == b.sID1 && a.sID2 == b.sID2;
  }
  friend bool operator!=(const quorPID& a, const quorPID& b) { return !(a == b); }

  // "FileNum: f Offset: o sID1: a sID2: b", no line end.
  std::string getString() const;

  // The 10-byte record of an id, and back.
  static void encode(const quorPID& id, unsigned char* record);
  static quorPID decode(const unsigned char* record);

  // Writes one record at the stream's position.
  static void writePID(const quorPID& id, std::ostream& out);
  // Reads one record. False, with id not to be used, when the stream ends
  // before the record's first field.
  static bool readPID(quorPID& id, std::istream& in);

  // Writes every id of the list in order. truncate: the file's content is
  // replaced, through a temporary file, so that a failed save leaves the old
  // file; otherwise the ids are appended (a missing file is created). False,
  // with a message on the error stream, when the file cannot be written.
  static bool savePIDFile(const char* name, const std::vector<spPID>& ids, bool truncate);

  // Index of the first entry equal to id in all four fields; the list's size
  // when there is none. A null entry or id is a broken invariant.
  static unsigned int FindSPID(const std::vector<spPID>& ids, const spPID& id);
  static bool VecHasSPID(const std::vector<spPID>& ids, const spPID& id);

  // dir + "model" + ("_" + id when id >= 0) + ".pid" (".score"); dir is
  // used as given (the programs pass it with a trailing "/").
  static void getModelFilename(std::string& out, const std::string& dir, int id);
  static void getModelScoreFilename(std::string& out, const std::string& dir, int id);
};

// No fascicle.
inline constexpr quorPID NOFASC{-1, 0, 0, 0};

// Predicates for searches over id lists, the sought value second.
struct CmpSPPID {
  bool operator()(const spPID& a, const spPID& b) const;  // equal in all four fields
};
struct CmpPIDOff {
  bool operator()(const spPID& a, const quorPID& b) const;  // same pathway
};
