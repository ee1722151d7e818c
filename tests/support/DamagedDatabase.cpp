/*
 * Makes copies of a pathway database in which one edit has been made, and lists for each format
 * the edits that exist and the text that a refusal of each must contain. A copy starts as the
 * whole file in memory: a layout pass walks the intact bytes to find the count, the records and
 * the points, then one function per format overwrites a few bytes in place, so the length never
 * changes. Problems inside that stage are thrown as exceptions and turned into a returned reason
 * before anything is written. The edit names are plain strings that tie the lists to the editing
 * functions, so both sides must be changed together.
 */
#include "DamagedDatabase.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>
#include <utility>

#include "ByteOrder.h"
#include "TempDir.h"

namespace kelvane::test {

namespace {

using Bytes = std::vector<unsigned char>;

// The statistic sizes are strides from one header to the next: with 528 and a first header at byte
// 136, the second begins at byte 664.
constexpr std::size_t kPdbStatBytes = 528, kPdbAlgoBytes = 516, kOlderStatBytes = 520;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

template <typename T>
T get(const Bytes& b, std::size_t at) {
  // A value that ends exactly at the end of the file is still accepted. The exception ends up as
  // the reason returned by write, so a source file that is cut short gives a message there.
  if (at + sizeof(T) > b.size()) throw std::runtime_error("the file ends at byte " + std::to_string(b.size()));
  return kelvane::loadLE<T>(b.data() + at);
}
template <typename T>
void put(Bytes& b, std::size_t at, T v) {
  if (at + sizeof(T) > b.size()) throw std::runtime_error("the file ends at byte " + std::to_string(b.size()));
  kelvane::storeLE<T>(b.data() + at, v);
}

// Where the parts of a file lie.
struct Layout {
  // Read from the int32 at byte 0 of the file, in the .pdb versions as well as in the older
  // format.
  std::size_t countAt = 0;            // the pathway count
  std::int32_t count = 0;
  std::vector<std::size_t> records;   // version 2 and older: where each record begins
  std::size_t tableAt = 0;            // version 2: the offset table
  std::size_t pointsAt = 0;           // version 3: the first point
  std::vector<std::int32_t> points;   // version 3: the point counts
};

// The per-point flags of S statistic headers of the given size from at.
std::size_t numPerPoint(const Bytes& b, std::size_t at, std::int32_t S, std::size_t headerBytes, bool byteFlags) {
  // Any nonzero flag counts as one per-point statistic, so a flag of 2 adds as much as a flag of
  // 1. The older headers keep the flag in the single byte at offset 1, the .pdb headers in an
  // int32 at offset 4.
  std::size_t n = 0;
  for (std::int32_t s = 0; s < S; ++s) {
    const std::size_t h = at + headerBytes * static_cast<std::size_t>(s);
    n += (byteFlags ? b.at(h + 1) : get<std::int32_t>(b, h + 4)) != 0 ? 1 : 0;
  }
  return n;
}

// Records of the shared layout from at, count of them.
std::vector<std::size_t> recordStarts(const Bytes& b, std::size_t at, std::int32_t count, std::size_t perPoint) {
  std::vector<std::size_t> out;
  for (std::int32_t k = 0; k < count; ++k) {
    out.push_back(at);
    // R is the number of bytes between its own field and the first point, so it includes P and the
    // two indexes behind it. Each point then takes 24 bytes of coordinates and 8 bytes per
    // per-point statistic. With R = 12, P = 3 and perPoint = 1 the next record begins 4 + 12 + 3 *
    // 32 = 112 bytes further on.
    const std::int32_t R = get<std::int32_t>(b, at), P = get<std::int32_t>(b, at + 4);
    at += 4 + static_cast<std::size_t>(R) + static_cast<std::size_t>(P) * (24 + 8 * perPoint);
  }
  return out;
}

// Must run on the unedited bytes, because every position is derived from the stored count. The
// transform fills bytes 4 to 131 as 16 doubles, which is why the statistic count sits at 132 and
// the first header at 136.
Layout pdbLayout(const Bytes& b, bool version3) {
  Layout l;
  const std::int32_t S = get<std::int32_t>(b, 132);
  const std::size_t statsAt = 136;
  const std::int32_t H = get<std::int32_t>(b, 0);
  l.countAt = static_cast<std::size_t>(H);
  l.count = get<std::int32_t>(b, l.countAt);
  const std::size_t perPoint = numPerPoint(b, statsAt, S, kPdbStatBytes, false);
  if (version3) {
    // Version 3 has no records to walk: one int32 per pathway follows the count, and the points
    // come after the last of them. With the count 2 at byte 1000, the point counts are at 1004 and
    // 1008 and the points begin at 1012.
    for (std::int32_t k = 0; k < l.count; ++k) l.points.push_back(get<std::int32_t>(b, l.countAt + 4 + 4 * k));
    l.pointsAt = l.countAt + 4 + 4 * static_cast<std::size_t>(l.count);
  } else {
    l.records = recordStarts(b, l.countAt + 4, l.count, perPoint);
    // The table is located from the end of the file, one 8-byte entry per pathway, so the table
    // has to be the last thing in it. A file of 5000 bytes with 2 pathways has its table at 4984.
    l.tableAt = b.size() - 8 * static_cast<std::size_t>(l.count);
  }
  (void)kPdbAlgoBytes;
  return l;
}

// Same record layout as version 2, but the statistic count is at byte 64, the headers begin at 68
// and no offset table follows the records.
Layout olderLayout(const Bytes& b) {
  Layout l;
  const std::int32_t S = get<std::int32_t>(b, 64);
  l.countAt = static_cast<std::size_t>(get<std::int32_t>(b, 0));
  l.count = get<std::int32_t>(b, l.countAt);
  l.records = recordStarts(b, l.countAt + 4, l.count, numPerPoint(b, 68, S, kOlderStatBytes, true));
  return l;
}

std::vector<std::size_t> floatRecords(const Bytes& b) {
  std::vector<std::size_t> out;
  // There is no count in this format, so the walk goes on until fewer than 8 bytes, the two
  // leading floats, remain. A record with s = 1 and n = 3 takes 8 + 4 + 36 = 48 bytes.
  for (std::size_t at = 0; at + 8 <= b.size();) {
    out.push_back(at);
    const auto s = static_cast<std::size_t>(kelvane::loadBE<float>(b.data() + at));
    const auto n = static_cast<std::size_t>(kelvane::loadBE<float>(b.data() + at + 4));
    at += 8 + 4 * s + 12 * n;
  }
  return out;
}

// The second pathway's point 2 (x, y, z as stored) begins here.
std::size_t pointOfSecondRecord(const Bytes& b, const Layout& l) {
  // Points are numbered from 0, so point 2 is the third one and lies 48 bytes after the first. The
  // coordinates of all points precede the per-point statistics, so the number of statistics does
  // not matter here. With r = 1000 and R = 12 the result is 1000 + 4 + 12 + 48 = 1064.
  if (l.records.size() < 2) throw std::runtime_error("the file holds fewer than two pathways");
  const std::size_t r = l.records[1];
  if (get<std::int32_t>(b, r + 4) < 3) throw std::runtime_error("pathway 1 has fewer than three points");
  return r + 4 + static_cast<std::size_t>(get<std::int32_t>(b, r)) + 2 * 24;
}

const char* const kCountMention = "the pathway count and the records disagree";

// Each name must match a branch of editRecord. The mention for the seed index past the points
// leaves out the number, since it depends on the file; the other index mentions end in a space so
// that 99 does not also match 990.
std::vector<DatabaseEdit> recordEdits() {
  return {{"point y NaN", "pathway 1: point 2 has a coordinate that is not finite"},
          {"point x infinite", "pathway 1: point 2 has a coordinate that is not finite"},
          {"point z 1e300", "pathway 1: point 2 has a coordinate that is not finite"},
          {"seed index past the points", "pathway 1: seed index "},
          {"seed index -1", "pathway 1: seed index -1 "},
          {"algorithm index 99", "pathway 1: algorithm index 99 "},
          {"algorithm index -2", "pathway 1: algorithm index -2 "}};
}

// The record edits on the record at r, whose points begin at pointAt.
bool editRecord(Bytes& b, std::size_t r, std::size_t pointAt, const std::string& edit) {
  // Coordinates are doubles at offsets 0, 8 and 16 of a point. 1e300 is finite as a double but far
  // beyond the range of a float, about 3.4e38, and is expected to be refused with the same words
  // as NaN. The seed index past the points is set to the point count itself, the first invalid
  // value: with 5 points, 0 to 4 are valid and 5 is written.
  if (edit == "point y NaN") put<double>(b, pointAt + 8, kNaN);
  else if (edit == "point x infinite") put<double>(b, pointAt, kInf);
  else if (edit == "point z 1e300") put<double>(b, pointAt + 16, 1e300);
  else if (edit == "seed index past the points") put<std::int32_t>(b, r + 12, get<std::int32_t>(b, r + 4));
  else if (edit == "seed index -1") put<std::int32_t>(b, r + 12, -1);
  else if (edit == "algorithm index 99") put<std::int32_t>(b, r + 8, 99);
  else if (edit == "algorithm index -2") put<std::int32_t>(b, r + 8, -2);
  else return false;
  // False above means that the name is unknown and nothing was changed; the callers turn it into
  // an exception.
  return true;
}

void editPdb2(Bytes& b, const std::string& edit) {
  const Layout l = pdbLayout(b, false);
  if (l.count < 2) throw std::runtime_error("the file holds fewer than two pathways");
  auto entry = [&](int i) { return l.tableAt + 8 * static_cast<std::size_t>(i); };
  // The count edits change only the number, leaving records and table as they were. The second
  // pathway needs three points only when the chain reaches editRecord, so count, table and
  // transform edits also work on a file with a shorter one.
  if (edit == "count one less") put<std::int32_t>(b, l.countAt, l.count - 1);
  else if (edit == "count one more") put<std::int32_t>(b, l.countAt, l.count + 1);
  else if (edit == "count 0") put<std::int32_t>(b, l.countAt, 0);
  else if (edit == "table entry past the end") put<std::uint64_t>(b, entry(1), b.size() + 64);
  else if (edit == "table entry 0") put<std::uint64_t>(b, entry(1), 0);
  else if (edit == "table entry +4") put<std::uint64_t>(b, entry(1), get<std::uint64_t>(b, entry(1)) + 4);
  else if (edit == "table entries swapped") {
    // Both entries are read before either is written; otherwise the second write would put back
    // the value just stored.
    const std::uint64_t a = get<std::uint64_t>(b, entry(0)), c = get<std::uint64_t>(b, entry(1));
    put<std::uint64_t>(b, entry(0), c);
    put<std::uint64_t>(b, entry(1), a);
  } else if (edit == "transform NaN") put<double>(b, 4 + 8 * 3, kNaN);
  else if (edit == "transform infinite") put<double>(b, 4, -kInf);
  else if (!editRecord(b, l.records[1], pointOfSecondRecord(b, l), edit))
    throw std::runtime_error("no edit " + edit);
}

void editPdb3(Bytes& b, const std::string& edit) {
  const Layout l = pdbLayout(b, true);
  // Unlike version 2, the three points are demanded for every edit here, because the position of
  // the point is worked out before the name is looked at.
  if (l.count < 2 || l.points[1] < 3) throw std::runtime_error("the file holds too few pathways or points");
  // The points of all pathways lie end to end, so those of pathway 0 are skipped first. With 10
  // points in pathway 0 the offset is 24 * 12 = 288 bytes from the first point.
  const std::size_t point = l.pointsAt + 24 * (static_cast<std::size_t>(l.points[0]) + 2);  // pathway 1, point 2
  if (edit == "count one less") put<std::int32_t>(b, l.countAt, l.count - 1);
  else if (edit == "count 0") put<std::int32_t>(b, l.countAt, 0);
  else if (edit == "first point count 0") put<std::int32_t>(b, l.countAt + 4, 0);
  else if (edit == "second point count one more") put<std::int32_t>(b, l.countAt + 8, l.points[1] + 1);
  else if (edit == "transform NaN") put<double>(b, 4 + 8 * 7, kNaN);
  else if (edit == "point y NaN") put<double>(b, point + 8, kNaN);
  else if (edit == "point x infinite") put<double>(b, point, kInf);
  else if (edit == "point z 1e300") put<double>(b, point + 16, 1e300);
  else throw std::runtime_error("no edit " + edit);
}

void editOlder(Bytes& b, const std::string& edit) {
  const Layout l = olderLayout(b);
  if (l.count < 2) throw std::runtime_error("the file holds fewer than two pathways");
  // Maps an edit to a byte offset and a new value. The three dimensions are int32 at 4, 8 and 12;
  // their values are held as doubles only to share the pair type, and are cast back when stored.
  static const std::map<std::string, std::pair<std::size_t, double>> scene = {
      {"scene dimension 0", {4, 0}},       {"scene dimension -24", {8, -24}},
      {"scene dimension 100000", {12, 100000}}};
  // Six doubles follow the dimensions: voxel sizes at 16, 24 and 32, origin at 40, 48 and 56,
  // which ends right before the statistic count at 64.
  static const std::map<std::string, std::pair<std::size_t, double>> geometry = {
      {"voxel size 0", {16, 0}},         {"voxel size NaN", {24, kNaN}}, {"voxel size -1.9", {32, -1.9}},
      {"voxel size 1e300", {16, 1e300}}, {"origin NaN", {40, kNaN}},    {"origin 1e30", {56, 1e30}}};
  if (scene.count(edit)) {
    put<std::int32_t>(b, scene.at(edit).first, static_cast<std::int32_t>(scene.at(edit).second));
  } else if (geometry.count(edit)) {
    put<double>(b, geometry.at(edit).first, geometry.at(edit).second);
  } else if (edit == "count one less") {
    put<std::int32_t>(b, l.countAt, l.count - 1);
  } else if (edit == "per-point flag 2") {
    if (get<std::int32_t>(b, 64) < 1) throw std::runtime_error("the file has no statistic");
    // The flag byte of the first statistic header, the one numPerPoint reads at offset 1.
    b.at(68 + 1) = 2;
  } else if (edit == "per-point flag toggled") {
    if (get<std::int32_t>(b, 64) < 1) throw std::runtime_error("the file has no statistic");
    // The new flag is a valid one, but it changes the size of every point by 8 bytes, so a record
    // of 10 points seems 80 bytes longer or shorter than it is and the following records are
    // looked for in the wrong place. What a reader trips over then depends on the data, hence the
    // general mention in edits.
    b.at(68 + 1) = b.at(68 + 1) != 0 ? 0 : 1;
  } else if (!editRecord(b, l.records[1], pointOfSecondRecord(b, l), edit)) {
    throw std::runtime_error("no edit " + edit);
  }
}

void editFloatStream(Bytes& b, const std::string& edit) {
  const std::vector<std::size_t> records = floatRecords(b);
  if (records.size() < 2) throw std::runtime_error("the file holds fewer than two records");
  const std::size_t r = records[1];
  const auto s = static_cast<std::size_t>(kelvane::loadBE<float>(b.data() + r));
  // Skips the two leading floats, the s values of 4 bytes and two points of 12 bytes. The edits
  // below then hit y at +4 and z at +8, stored big-endian like the rest of the stream.
  const std::size_t point = r + 8 + 4 * s + 2 * 12;  // point 2
  if (point + 12 > b.size()) throw std::runtime_error("record 1 has fewer than three points");
  if (edit == "coordinate NaN") kelvane::storeBE<float>(b.data() + point + 4, std::numeric_limits<float>::quiet_NaN());
  else if (edit == "coordinate infinite") kelvane::storeBE<float>(b.data() + point + 8, -std::numeric_limits<float>::infinity());
  else throw std::runtime_error("no edit " + edit);
}

}  // namespace

std::vector<DatabaseEdit> DamagedDatabase::edits(DatabaseFormat format, const std::string& validFile) {
  std::vector<DatabaseEdit> out;
  switch (format) {
    case DatabaseFormat::PdbVersion2:
      out = {{"count one less", kCountMention},
             {"count one more", "Cannot read pathway database: pathway "},
             {"count 0", kCountMention},
             {"table entry past the end", "offset table entry 1 is "},
             {"table entry 0", "offset table entry 1 is 0,"},
             {"table entry +4", "offset table entry 1 is "},
             {"table entries swapped", "offset table entry 0 is "},
             {"transform NaN", "the transform holds a value that is not finite (row 0, column 3)"},
             {"transform infinite", "the transform holds a value that is not finite (row 0, column 0)"}};
      // Versions with the shared record layout also get the record edits; version 3 stores no such
      // records and lists its point edits itself.
      for (DatabaseEdit& e : recordEdits()) out.push_back(std::move(e));
      break;
    case DatabaseFormat::PdbVersion3:
      out = {{"count one less", "pathways describe"},
             {"count 0", "pathways describe"},
             {"first point count 0", "pathways describe"},
             {"second point count one more", "the file ends before the last of its "},
             {"transform NaN", "the transform holds a value that is not finite (row 1, column 3)"},
             {"point y NaN", "pathway 1: point 2 has a coordinate that is not finite"},
             {"point x infinite", "pathway 1: point 2 has a coordinate that is not finite"},
             {"point z 1e300", "pathway 1: point 2 has a coordinate that is not finite"}};
      break;
    case DatabaseFormat::Older:
      // The mentions for 1e300 and 1e30 stop after the first digit, so they do not depend on how
      // the exponent is printed.
      out = {{"scene dimension 0", "scene dimension x is 0,"},
             {"scene dimension -24", "scene dimension y is -24,"},
             {"scene dimension 100000", "scene dimension z is 100000,"},
             {"voxel size 0", "voxel size x is 0"},
             {"voxel size NaN", "voxel size y is nan"},
             {"voxel size -1.9", "voxel size z is -1.9"},
             {"voxel size 1e300", "voxel size x is 1"},
             {"origin NaN", "origin x is nan"},
             {"origin 1e30", "origin z is 1"},
             {"per-point flag 2", "statistic 0 has the per-point flag 2"},
             {"per-point flag toggled", "Cannot read pathway database: "}};
      for (DatabaseEdit& e : recordEdits()) out.push_back(std::move(e));
      break;
    case DatabaseFormat::FloatStream: {
      // Only this format reads validFile, because its messages name a record by its starting byte
      // instead of a pathway number.
      const std::vector<std::size_t> records = floatRecords(readFileBytes(validFile));
      // The placeholder stands for a file without a second record, for which write returns a
      // reason anyway.
      const std::string at = records.size() > 1 ? std::to_string(records[1]) : "?";
      out = {{"coordinate NaN", "the record at byte " + at + ": point 2 has a coordinate that is not finite"},
             {"coordinate infinite", "the record at byte " + at + ": point 2 has a coordinate that is not finite"}};
      break;
    }
  }
  return out;
}

std::string DamagedDatabase::write(DatabaseFormat format, const std::string& from, const std::string& to,
                                   const std::string& edit) {
  Bytes b = readFileBytes(from);
  try {
    switch (format) {
      case DatabaseFormat::PdbVersion2: editPdb2(b, edit); break;
      case DatabaseFormat::PdbVersion3: editPdb3(b, edit); break;
      case DatabaseFormat::Older: editOlder(b, edit); break;
      case DatabaseFormat::FloatStream: editFloatStream(b, edit); break;
    }
  } catch (const std::exception& e) {
    return from + ": " + e.what();
  }
  // Reached only when the edit succeeded, so a failed edit leaves an existing file at this path
  // untouched.
  writeFileBytes(to, b);
  return "";
}

}  // namespace kelvane::test
