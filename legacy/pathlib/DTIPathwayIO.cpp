/*
 * Writes and reads the binary pathway database: a fixed header, the statistic headers, a pathway
 * count at byte H, then one record per pathway. All saving runs through a Sink, so streams and
 * atomically replaced files share the same encoders. Loading checks each count against the bytes
 * left before memory is sized from it, and collects pathways in a local list that reaches the
 * database only when every record was read. Appending works in place on an existing file, and
 * there the order matters: records, sync, then the count.
 */
#include "legacy/pathlib/DTIPathwayIO.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "AtomicFileWriter.h"
#include "SaveRun.h"
#include "ByteOrder.h"
#include "DTIPathwayRecordCodec.h"
#include "DTIStreamInput.h"

namespace legacy {

namespace {

using kelvane::loadLE;
using kelvane::storeLE;

constexpr std::size_t kHeaderBytes = DTIPathwayStatisticHeader::recordSize;
// A threshold, not a limit: a buffer is handed on after the record that takes it to this size, so
// a piece may be larger by part of a record.
constexpr std::size_t kPiece = 1u << 20;  // writers gather about a megabyte per write

using Sink = std::function<bool(const unsigned char*, std::size_t)>;

// Indices come out in ascending order. readRecords builds its list the same way, so the per-point
// values of a record are written and read in one order.
std::vector<int> perPointStats(const DTIPathwayDatabase& db) {
  std::vector<int> out;
  for (int s = 0; s < db.getNumPathStatistics(); ++s)
    if (db.getPathStatisticHeader(s)->isPerPoint()) out.push_back(s);
  return out;
}

// The whole size of an encoded record, which the append uses to step over records without reading
// them. It must agree with what encodeRecord produces.
std::uint64_t recordBytes(const DTIPathwayInterface& p, int S, std::size_t perPoint) {
  return DTIPathwayRecordCodec::recordSize(p.store(), S, perPoint);
}

// Adds to the end of out; writeRecords relies on this to gather many records, and the header
// before them, in one buffer.
void encodeRecord(const DTIPathwayInterface& p, int S, const std::vector<int>& perPoint,
                  std::vector<unsigned char>& out) {
  DTIPathwayRecordCodec::encode(p.store(), S, perPoint, out);
}

void encodeHeader(const DTIPathwayDatabase& db, const double* origin, std::vector<unsigned char>& out) {
  const int S = db.getNumPathStatistics();
  // Replaces whatever out held, so the header must be the first thing encoded. Bytes that no field
  // covers stay zero.
  out.assign(static_cast<std::size_t>(DTIPathwayIO::headerSize(S)), 0);
  unsigned char* p = out.data();
  unsigned dims[3];
  double voxel[3];
  db.getSceneDimension(dims);
  db.getVoxelSize(voxel);
  // H is the header's own length and so also the offset of the pathway count, which writeDatabase
  // puts directly after these bytes.
  storeLE<std::int32_t>(p, static_cast<std::int32_t>(DTIPathwayIO::headerSize(S)));
  for (int a = 0; a < 3; ++a) {
    // For a = 1 the three fields land at bytes 8, 24 and 48: dimensions are 4 bytes apart, voxel
    // sizes and origins 8.
    storeLE<std::int32_t>(p + 4 + 4 * a, static_cast<std::int32_t>(dims[a]));
    storeLE<double>(p + 16 + 8 * a, voxel[a]);
    // A null origin is written as 0, 0, 0.
    storeLE<double>(p + 40 + 8 * a, origin ? origin[a] : 0.0);
  }
  storeLE<std::int32_t>(p + 64, S);
  // Statistic headers follow the 68 fixed bytes without gaps; with 520 bytes each, the second
  // starts at 68 + 520 = 588.
  for (int s = 0; s < S; ++s) db.getPathStatisticHeader(s)->serialize(p + 68 + kHeaderBytes * s);
}

// Records of pathways first..last-1 (of db, or of a given list), a piece at a time.
bool writeRecords(const DTIPathwayDatabase& db, int first, int last, std::vector<unsigned char>& bytes,
                  const Sink& sink, const std::vector<std::shared_ptr<DTIPathway>>* list = nullptr) {
  // S and the per-point list come from db even when a separate list is given, so the pathways of
  // that list must carry the same statistics as db. Bytes already in the buffer, such as the file
  // header, go out ahead of the first record.
  const int S = db.getNumPathStatistics();
  const std::vector<int> perPoint = perPointStats(db);
  for (int i = first; i < last; ++i) {
    encodeRecord(list ? *(*list)[static_cast<std::size_t>(i)] : *db.getPathway(i), S, perPoint, bytes);
    if (bytes.size() >= kPiece) {
      if (!sink(bytes.data(), bytes.size())) return false;
      bytes.clear();
    }
  }
  // Hands over what is left below the threshold. An empty buffer makes no call and counts as
  // success.
  const bool ok = bytes.empty() || sink(bytes.data(), bytes.size());
  bytes.clear();
  return ok;
}

// Counts are stored as signed 32-bit integers, so the largest that can be written is 2147483647.
bool fitsInt32(std::uint64_t v) { return v <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()); }

bool writeDatabase(const DTIPathwayDatabase& db, const double* origin, const Sink& sink,
                   const std::vector<std::shared_ptr<DTIPathway>>* list = nullptr) {
  const int N = list ? static_cast<int>(list->size()) : db.getNumFibers();
  std::vector<unsigned char> bytes;
  encodeHeader(db, origin, bytes);
  // The count takes the four bytes after the header, which is offset H, and leaves with the first
  // piece of records.
  const std::size_t at = bytes.size();
  bytes.resize(at + 4);
  storeLE<std::int32_t>(bytes.data() + at, N);
  return writeRecords(db, 0, N, bytes, sink, list);
}

void reportCorrupt(const std::string& why) { std::cerr << "Cannot read pathway database: " << why << "\n"; }

// Where a whole-file reader puts what it reads: the record codec's blocks,
// and a block of zeros for the trailing lists, faulted in only where a value
// is set later.
struct LoadBlocks {
  LoadBlocks(std::uint64_t expectedPoints, std::size_t numPerPoint)
      : records(expectedPoints, numPerPoint), zeros(static_cast<std::size_t>(expectedPoints), false) {}
  DTIPathwayRecordCodec::Blocks records;
  DTIBlockCarver<double> zeros;
};

// One record that must end within the stream, into a new pathway.
bool readRecord(DTIStreamInput& in, const DTIStatisticHeaderList& headers, const std::vector<int>& perPoint,
                DTIPathway& p, std::string& err, LoadBlocks* blocks = nullptr) {
  const int S = static_cast<int>(headers.size());
  // The pathway is set up for S statistics before the decoder fills its store.
  p.initializePathStatistics(S, &headers, true);
  if (!DTIPathwayRecordCodec::decode(in, in.size(), S, perPoint, nullptr, p.store(), err,
                                     blocks ? &blocks->records : nullptr))
    return false;
  // Comes after the decode, once the record's points are in the store. Without blocks, as when a
  // single pathway is loaded, a null is passed instead.
  p.fitTrailingList(blocks ? &blocks->zeros : nullptr);
  return true;
}

// The fixed header part. S is checked against the bytes that remain.
struct FileHeader {
  // Distance in bytes from the start of the header to the pathway count. It may exceed the size S
  // calls for; the bytes between are skipped.
  std::int32_t H = 0;
  std::int32_t dims[3] = {0, 0, 0};
  double voxel[3] = {0, 0, 0};
  double origin[3] = {0, 0, 0};
  std::int32_t S = 0;
};

// The scene the pathways were sampled in: the sizes a volume of the older
// tools can have (1 to 32767 voxels per axis; 0.001 to 1000 mm per voxel)
// and an origin (in voxels) within a million voxels of the grid.
constexpr std::int32_t kMaxSceneDimension = 32767;
constexpr double kMinVoxelSize = 0.001, kMaxVoxelSize = 1000.0;
constexpr double kMaxOrigin = 1e6;

// The floating-point ranges are tested as "not inside", because a NaN makes every comparison
// false: written as "below or above" the test would let a NaN through.
bool checkGeometry(const FileHeader& h) {
  static const char* const axes[3] = {"x", "y", "z"};
  for (int a = 0; a < 3; ++a) {
    std::string why;
    if (h.dims[a] < 1 || h.dims[a] > kMaxSceneDimension)
      why = "scene dimension " + std::string(axes[a]) + " is " + std::to_string(h.dims[a]) + ", not 1 to " +
            std::to_string(kMaxSceneDimension);
    else if (!(h.voxel[a] >= kMinVoxelSize && h.voxel[a] <= kMaxVoxelSize))
      why = "voxel size " + std::string(axes[a]) + " is " + std::to_string(h.voxel[a]) + " mm, not 0.001 to 1000";
    else if (!(std::fabs(h.origin[a]) <= kMaxOrigin))
      why = "origin " + std::string(axes[a]) + " is " + std::to_string(h.origin[a]) +
            " voxels, not a finite value within 1e6 voxels";
    // Stops at the first bad value, so one message is printed even when several fields are out of
    // range.
    if (!why.empty()) {
      reportCorrupt(why);
      return false;
    }
  }
  return true;
}

bool readFixedHeader(DTIStreamInput& in, FileHeader& h) {
  // The 68 bytes are H (4), three dimensions (12), three voxel sizes (24), three origins (24) and
  // S (4).
  const unsigned char* top = in.take(68);
  if (!top) {
    reportCorrupt("the file is too short for a header");
    return false;
  }
  h.H = loadLE<std::int32_t>(top);
  for (int a = 0; a < 3; ++a) {
    h.dims[a] = loadLE<std::int32_t>(top + 4 + 4 * a);
    h.voxel[a] = loadLE<double>(top + 16 + 8 * a);
    h.origin[a] = loadLE<double>(top + 40 + 8 * a);
  }
  // S is passed on unchecked; a caller must run statsFit before using it as a size or calling
  // readCount.
  h.S = loadLE<std::int32_t>(top + 64);
  return checkGeometry(h);
}

// H and S against the file; then N at H against the bytes after it.
bool readCount(DTIStreamInput& in, const FileHeader& h, std::int32_t& N) {
  // Expects an S that statsFit has accepted. The negative test on H comes before the casts, since
  // a negative value cast to unsigned would look like a huge one.
  const std::uint64_t minH = DTIPathwayIO::headerSize(h.S);
  if (h.H < 0 || static_cast<std::uint64_t>(h.H) < minH || static_cast<std::uint64_t>(h.H) + 4 > in.size() - in.start()) {
    reportCorrupt("header size " + std::to_string(h.H) + " does not fit " + std::to_string(h.S) +
                  " statistics in the file");
    return false;
  }
  // Seeks from the stream's start position rather than reading on, so it works whether or not the
  // statistic headers were consumed, and also when the database does not begin at byte 0 of the
  // stream.
  if (!in.seek(in.start() + static_cast<std::uint64_t>(h.H)) || !in.get(N)) {
    reportCorrupt("the file is too short for the pathway count");
    return false;
  }
  std::cerr << "Number of pathways: " << N << "\n";
  // The smallest possible record is its 4-byte length and its header, with no points. If that came
  // to 50 bytes, 1000 remaining bytes would admit a count of at most 20. This bounds the
  // reservation made in readRecords.
  const std::uint64_t minRecord = 4u + DTIPathwayIO::recordHeaderSize(h.S);
  if (N < 0 || static_cast<std::uint64_t>(N) > in.remaining() / minRecord) {
    reportCorrupt("pathway count " + std::to_string(N) + " does not fit in the file");
    return false;
  }
  return true;
}

bool statsFit(DTIStreamInput& in, const FileHeader& h) {
  // Must be called right after the fixed header, while the statistic headers are still ahead.
  // Dividing instead of multiplying avoids overflow: 1100 remaining bytes hold 1100 / 520 = 2
  // headers, so an S of 3 is refused.
  if (h.S < 0 || static_cast<std::uint64_t>(h.S) > in.remaining() / kHeaderBytes) {
    reportCorrupt("statistic count " + std::to_string(h.S) + " does not fit in the file");
    return false;
  }
  return true;
}

// A statistic header's per-point flag is a byte the writers set to 0 or 1;
// the record layout depends on it.
bool checkPerPointFlags(const DTIStatisticHeaderList& headers) {
  for (std::size_t s = 0; s < headers.size(); ++s) {
    const int flag = headers[s]->_per_point_flag;
    if (flag != 0 && flag != 1) {
      reportCorrupt("statistic " + std::to_string(s) + " has the per-point flag " + std::to_string(flag) +
                    ", not 0 or 1");
      return false;
    }
  }
  return true;
}

// Bytes after the N counted records are what an append cut short left: the
// appender writes and syncs the records before the count, so a kill or a
// power cut between the two leaves whole records after the counted ones, and
// the counted ones are then the last synced database. They are not read; a
// warning says how many there are, since a count edited one too low looks
// the same.
bool checkNothingUncounted(DTIStreamInput& in, std::int32_t N, const DTIStatisticHeaderList& headers,
                           const std::vector<int>& perPoint) {
  const std::uint64_t recordHead = DTIPathwayIO::recordHeaderSize(static_cast<int>(headers.size()));
  // Each point takes 24 bytes and 8 more per per-point statistic: with two such statistics a point
  // is 40 bytes, and 10 points add 400 to the record.
  const std::uint64_t pointBytes = 24u + 8u * perPoint.size();
  std::uint64_t at = in.pos(), whole = 0;
  unsigned char head[8];
  while (at < in.size()) {
    // The walk reads only the first eight bytes of each candidate and jumps by its computed size.
    // Since at stays below the stream size here, the subtraction cannot wrap.
    if (in.size() - at < 4 + recordHead || !in.seek(at) || !in.read(head, 8)) break;
    const std::int32_t R = loadLE<std::int32_t>(head), P = loadLE<std::int32_t>(head + 4);
    // Bytes that cannot be a record header end the walk; they are neither counted nor reported.
    if (R < 0 || static_cast<std::uint64_t>(R) < recordHead || P < 0) break;
    const std::uint64_t bytes = 4u + static_cast<std::uint64_t>(R) + static_cast<std::uint64_t>(P) * pointBytes;
    // A record that runs past the end was cut off in writing, so it is not counted as whole.
    if (bytes > in.size() - at) break;
    at += bytes;
    ++whole;
  }
  if (whole > 0)
    std::cerr << "Warning: the pathway database holds " << whole << " whole pathway record" << (whole == 1 ? "" : "s")
              << " after its " << N << " counted ones, as an append cut short between its records and its count "
              << "leaves; only the counted ones are read.\n";
  // Leftover bytes lead to a warning at most and never fail the load.
  return true;
}

bool readRecords(DTIStreamInput& in, std::int32_t N, const DTIStatisticHeaderList& headers, bool collision,
                 std::vector<std::shared_ptr<DTIPathway>>& out) {
  // The flags decide how many bytes each point takes, so they are checked before any record is
  // decoded.
  if (!checkPerPointFlags(headers)) return false;
  std::vector<int> perPoint;
  for (std::size_t s = 0; s < headers.size(); ++s)
    if (headers[s]->isPerPoint()) perPoint.push_back(static_cast<int>(s));
  out.reserve(out.size() + static_cast<std::size_t>(N));
  // Sized once from an upper bound on the points that the remaining bytes can hold, given N
  // records and the per-point columns, so the blocks serve all the records of this load.
  LoadBlocks blocks(DTIPathwayRecordCodec::pointsAtMost(in.remaining(), static_cast<std::uint64_t>(N),
                                                        static_cast<int>(headers.size()), perPoint.size()),
                    perPoint.size());
  for (std::int32_t j = 0; j < N; ++j) {
    if (j % 1000 == 0) std::cerr << "pathway: " << j << "\n";
    std::string err;
    auto p = std::make_shared<DTIPathway>(PATHWAY_ALGORITHM_METROPOLIS);
    // On a failure out keeps the pathways read so far; the callers pass a local list and drop it.
    if (!readRecord(in, headers, perPoint, *p, err, &blocks)) {
      reportCorrupt("pathway " + std::to_string(j) + ": " + err);
      return false;
    }
    // Counts from 0 in each file, so pathways appended from a second file repeat the indices of
    // the first.
    p->setRecordIndex(j);
    // The model is built from the points present at its first request, so it is asked for only
    // after the record is complete.
    if (collision) p->getRAPIDModel();
    out.push_back(std::move(p));
  }
  return checkNothingUncounted(in, N, headers, perPoint);
}

// True means refuse. A null database is refused without a message.
bool refuseStatIndex(const DTIPathwayDatabase* db, unsigned statIndex) {
  if (!db) return true;
  if (statIndex >= static_cast<unsigned>(db->getNumPathStatistics())) {
    std::cerr << "Stat ID past limit. Unable to write file.\n";
    return true;
  }
  return false;
}

bool writePerPathway(const DTIPathwayDatabase& db, unsigned statIndex, const Sink& sink) {
  const int N = db.getNumFibers();
  // The layout is a 4-byte count and one double per pathway: three pathways make 28 bytes, with
  // the second value at byte 12. The buffer is passed on in a single call.
  std::vector<unsigned char> bytes(4 + 8 * static_cast<std::size_t>(N));
  storeLE<std::int32_t>(bytes.data(), N);
  for (int i = 0; i < N; ++i)
    storeLE<double>(bytes.data() + 4 + 8 * i, db.getPathway(i)->getPathStatistic(static_cast<int>(statIndex)));
  return sink(bytes.data(), bytes.size());
}

bool writePerPoint(const DTIPathwayDatabase& db, unsigned statIndex, const Sink& sink) {
  // The total leads the file, so it is summed before any point is written, in 64 bits so that the
  // range check sees the true value. Pathways of 3 and 2 points give a count of 5 and then 40
  // bytes of values.
  std::uint64_t T = 0;
  for (int i = 0; i < db.getNumFibers(); ++i) T += static_cast<std::uint64_t>(db.getPathway(i)->getNumPoints());
  if (!fitsInt32(T)) {
    std::cerr << "Cannot write a per-point statistic file of " << T << " points.\n";
    return false;
  }
  // For a statistic without per-point values the file keeps its full length and holds 0.0 for
  // every point.
  const bool perPoint = db.getPathStatisticHeader(static_cast<int>(statIndex))->isPerPoint();
  // Starts with the count alone, so a database without points still yields a 4-byte file.
  std::vector<unsigned char> bytes(4);
  storeLE<std::int32_t>(bytes.data(), static_cast<std::int32_t>(T));
  for (int i = 0; i < db.getNumFibers(); ++i) {
    const DTIPathway* p = db.getPathway(i);
    const std::size_t at = bytes.size();
    bytes.resize(at + 8 * static_cast<std::size_t>(p->getNumPoints()));
    for (int j = 0; j < p->getNumPoints(); ++j)
      storeLE<double>(bytes.data() + at + 8 * j, perPoint ? p->getPointStatistic(j, static_cast<int>(statIndex)) : 0.0);
    if (bytes.size() >= kPiece) {
      if (!sink(bytes.data(), bytes.size())) return false;
      bytes.clear();
    }
  }
  return bytes.empty() || sink(bytes.data(), bytes.size());
}

// Holds the stream by reference: the stream must outlive the sink. The result is false once the
// stream is in a failed state, including one left by an earlier write.
Sink streamSink(std::ostream& out) {
  return [&out](const unsigned char* d, std::size_t n) {
    out.write(reinterpret_cast<const char*>(d), static_cast<std::streamsize>(n));
    return static_cast<bool>(out);
  };
}

// Writes through the atomic writer; the named file changes only when whole.
bool saveByName(const char* name, const std::function<bool(const Sink&)>& write) {
  if (!name || !*name) {
    std::cerr << "Cannot write a file without a name.\n";
    return false;
  }
  kelvane::AtomicFileWriter out(name);
  if (!out.ok()) {
    std::cerr << "Cannot open output file " << name << ": " << out.error() << "\n";
    return false;
  }
  const bool written = write([&out](const unsigned char* d, std::size_t n) { return out.write(d, n); });
  // If the callback failed, commit is not reached, and the target keeps its former content.
  if (!written || !out.commit()) {
    std::cerr << "Cannot write output file " << name << (out.error().empty() ? "" : ": " + out.error()) << "\n";
    return false;
  }
  return true;
}

bool countsFit(const DTIPathwayDatabase* db) {
  if (!db) return false;
  // The cap on statistics keeps H within 32 bits: 4000000 headers of 520 bytes and the 68 fixed
  // bytes come to 2080000068, below 2147483647. A null database is refused silently.
  if (!fitsInt32(static_cast<std::uint64_t>(db->getNumFibers())) || db->getNumPathStatistics() > 4000000) {
    std::cerr << "Cannot write a database of this size in the version-less format.\n";
    return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- writing

bool DTIPathwayIO::savePathway(const DTIPathwayInterface* p, const DTIPathwayDatabase* db, std::ostream& out) {
  // Writes a bare record with no header or count. Reading it back with loadPathway needs a
  // database whose statistic headers give the same layout.
  if (!p || !db) return false;
  std::vector<unsigned char> bytes;
  encodeRecord(*p, db->getNumPathStatistics(), perPointStats(*db), bytes);
  return streamSink(out)(bytes.data(), bytes.size());
}

bool DTIPathwayIO::saveDatabase(const DTIPathwayDatabase* db, const double* origin, std::ostream& out) {
  if (!countsFit(db)) return false;
  return writeDatabase(*db, origin, streamSink(out));
}

bool DTIPathwayIO::saveDatabase(const DTIPathwayDatabase* db, const double* origin, const char* name) {
  // Checked before the output is opened, so a database that cannot be stored leaves the named file
  // alone.
  if (!countsFit(db)) return false;
  return saveByName(name, [&](const Sink& sink) { return writeDatabase(*db, origin, sink); });
}

bool DTIPathwayIO::saveDatabaseGroup(const DTIPathwayDatabase* db, const double* origin,
                                     const std::vector<std::shared_ptr<DTIPathway>>& group, std::ostream& out) {
  // The header, geometry and statistics come from db, while the count and records come from group.
  // Null entries are looked for first because writeRecords dereferences each one, and by then part
  // of the output could be written.
  if (!countsFit(db) || !fitsInt32(group.size())) return false;
  for (const auto& p : group)
    if (!p) return false;
  return writeDatabase(*db, origin, streamSink(out), &group);
}

// Brings an existing file up to date with a database whose first pathways it already holds. With
// 100 pathways counted in the file and 130 in the database, the last 30 are added. The volume and
// origin arguments are ignored, and the file's header stays as it is apart from the count.
bool DTIPathwayIO::appendDatabaseFile(const DTIPathwayDatabase* db, const DTIScalarVolume*, const double*,
                                      const char* name) {
  if (!countsFit(db) || !name) return false;
  // Opens for update: the file must exist and is not truncated.
  std::FILE* f = std::fopen(name, "r+b");
  if (!f) {
    std::cerr << "Can't open input file \"" << name << "\"\n";
    return false;
  }
  // Closes the file, so it may be used only while f is open and its result must be returned at
  // once.
  auto refuse = [&](const std::string& why) {
    std::fclose(f);
    std::cerr << why << "\n";
    return false;
  };
  unsigned char top[68];
  if (std::fseek(f, 0, SEEK_END) != 0) return refuse("Cannot append to file \"" + std::string(name) + "\".");
  const off_t size = ::ftello(f);
  // 72 bytes is the least a database can have: the 68 fixed bytes and the 4-byte count.
  if (size < 72 || std::fseek(f, 0, SEEK_SET) != 0 || std::fread(top, 1, sizeof top, f) != sizeof top)
    return refuse("Cannot append to file, due to reading error.");
  const std::int32_t H = loadLE<std::int32_t>(top);
  const std::int32_t S = loadLE<std::int32_t>(top + 64);
  const int n = db->getNumFibers();
  // Records carry values for S statistics, so a different number would give the new records
  // another layout than the old. Equality also shows that S is not negative before headerSize uses
  // it.
  if (S != db->getNumPathStatistics())
    return refuse("Cannot append to file \"" + std::string(name) + "\": it holds " + std::to_string(S) +
                  " statistics per pathway, the database " + std::to_string(db->getNumPathStatistics()) + ".");
  unsigned char countBytes[4];
  if (H < 0 || static_cast<std::uint64_t>(H) < headerSize(S) || static_cast<std::uint64_t>(H) + 4 > static_cast<std::uint64_t>(size) ||
      ::fseeko(f, H, SEEK_SET) != 0 || std::fread(countBytes, 1, 4, f) != 4)
    return refuse("Cannot append to file, due to reading error.");
  const std::int32_t k = loadLE<std::int32_t>(countBytes);
  // A file counting more pathways than the database cannot hold just its first ones.
  if (k < 0 || k > n) return refuse("Cannot append to file, due to reading error.");
  // Nothing to add, so the file is left unchanged and the call succeeds.
  if (k == n) {
    std::fclose(f);
    return true;
  }
  // Where the k-th record ends. Usually at the end of the file: that is
  // checked on the last counted record alone, so the cost does not grow with
  // the file. Otherwise (bytes left by an append cut short) from the sizes of
  // the pathways the file holds. A file shorter than that, or whose last
  // counted record is not the k-th pathway's, is not this database's.
  const std::vector<int> perPoint = perPointStats(*db);
  // Tells whether the k-th counted record ends at the given offset, by stepping back its expected
  // size and comparing the two integers there, header length and point count, with the database's
  // pathway. With no counted records the end must be the byte after the count. Testing end >=
  // bytes first keeps the subtraction from wrapping.
  auto lastRecordAt = [&](std::uint64_t end) {
    if (k == 0) return end == static_cast<std::uint64_t>(H) + 4;
    const DTIPathway& last = *db->getPathway(k - 1);
    const std::uint64_t bytes = recordBytes(last, S, perPoint.size());
    unsigned char rp[8];
    return end >= bytes && end <= static_cast<std::uint64_t>(size) &&
           ::fseeko(f, static_cast<off_t>(end - bytes), SEEK_SET) == 0 && std::fread(rp, 1, 8, f) == 8 &&
           loadLE<std::int32_t>(rp) == static_cast<std::int32_t>(recordHeaderSize(S)) &&
           loadLE<std::int32_t>(rp + 4) == last.getNumPoints();
  };
  std::uint64_t end = static_cast<std::uint64_t>(size);
  if (!lastRecordAt(end)) {
    end = static_cast<std::uint64_t>(H) + 4;
    // With H = 1108 the records start at 1112; two of 300 and 500 bytes put the end at 1912.
    for (int i = 0; i < k; ++i) end += recordBytes(*db->getPathway(i), S, perPoint.size());
    if (!lastRecordAt(end))
      return refuse("Cannot append to file \"" + std::string(name) + "\": its " + std::to_string(k) +
                    " pathways are not the database's first ones.");
  }

  // Records first, the count last: until the count is written the file reads as before.
  bool ok = ::fseeko(f, static_cast<off_t>(end), SEEK_SET) == 0;
  std::vector<unsigned char> bytes;
  // Follows the end of the written data, which decides below whether old bytes remain beyond it.
  std::uint64_t newEnd = end;
  ok = ok && writeRecords(*db, k, n, bytes, [&](const unsigned char* d, std::size_t len) {
         newEnd += len;
         return std::fwrite(d, 1, len, f) == len;
       });
  // ftruncate and the sync act on the descriptor, so the bytes still buffered in f must be handed
  // to the system first.
  ok = ok && std::fflush(f) == 0;
  // Needed when leftovers reach further than the new records: if the file had 5000 bytes and the
  // records now end at 4200, the last 800 are cut off.
  if (ok && newEnd < static_cast<std::uint64_t>(size)) ok = ::ftruncate(::fileno(f), static_cast<off_t>(newEnd)) == 0;
  // The records reach the disk before the count, always: a power cut may
  // write a file's unsynced pages in any order, and a count that lands
  // before its records would point past the end of the file. Once synced,
  // the records stand whether or not the count follows (an append cut short
  // leaves bytes past the last counted record, which the next append
  // overwrites). The count itself is synced by the caller, or by its run.
  ok = ok && kelvane::SaveRun::syncDescriptor(::fileno(f));
  // The new total, not the number added; it overwrites the four bytes at H.
  storeLE<std::int32_t>(countBytes, n);
  ok = ok && ::fseeko(f, H, SEEK_SET) == 0 && std::fwrite(countBytes, 1, 4, f) == 4 && std::fflush(f) == 0;
  // fclose stands on the left so that it runs even after an earlier failure, and its own failure
  // also makes the append fail.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) std::cerr << "Cannot write to file \"" << name << "\"; the pathways were not appended.\n";
  return ok;
}

bool DTIPathwayIO::savePerPathwayStatFile(const DTIPathwayDatabase* db, unsigned statIndex, std::ostream& out) {
  if (refuseStatIndex(db, statIndex)) return false;
  return writePerPathway(*db, statIndex, streamSink(out));
}

bool DTIPathwayIO::savePerPointPathwayStatFile(const DTIPathwayDatabase* db, unsigned statIndex, std::ostream& out) {
  if (refuseStatIndex(db, statIndex)) return false;
  return writePerPoint(*db, statIndex, streamSink(out));
}

bool DTIPathwayIO::savePerPathwayStatFile(const DTIPathwayDatabase* db, unsigned statIndex, const char* name) {
  // The index is tested before the writer is created, so a bad one never touches the named file.
  if (refuseStatIndex(db, statIndex)) return false;
  return saveByName(name, [&](const Sink& sink) { return writePerPathway(*db, statIndex, sink); });
}

bool DTIPathwayIO::savePerPointPathwayStatFile(const DTIPathwayDatabase* db, unsigned statIndex, const char* name) {
  if (refuseStatIndex(db, statIndex)) return false;
  return saveByName(name, [&](const Sink& sink) { return writePerPoint(*db, statIndex, sink); });
}

// ---------------------------------------------------------------- reading

std::unique_ptr<DTIPathway> DTIPathwayIO::loadPathway(std::istream& is, const DTIPathwayDatabase* db) {
  // The database supplies only the statistic headers that fix the record's layout; the pathway is
  // returned to the caller and not added to it.
  if (!db) return nullptr;
  DTIStreamInput in(is);
  if (!in.open()) {
    reportCorrupt("the stream cannot be positioned");
    return nullptr;
  }
  std::string err;
  auto p = std::make_unique<DTIPathway>(PATHWAY_ALGORITHM_METROPOLIS);
  if (!readRecord(in, *db->getStatisticHeaders(), perPointStats(*db), *p, err)) {
    reportCorrupt(err);
    return nullptr;
  }
  return p;
}

bool DTIPathwayIO::loadDatabaseAsVector(std::istream& is, double* origin, DTIStatisticHeaderList& headers,
                                        std::vector<std::shared_ptr<DTIPathway>>& out) {
  // The outputs are replaced only after a complete load; on failure origin, headers and out stay
  // as they were.
  std::unique_ptr<DTIPathwayDatabase> db = loadDatabase(is, origin, false);
  if (!db) return false;
  headers.clear();
  // Headers are copied because the temporary database owns its own and frees them on return. The
  // pathways are shared, so they outlive it.
  for (int s = 0; s < db->getNumPathStatistics(); ++s)
    headers.push_back(std::make_unique<DTIPathwayStatisticHeader>(*db->getPathStatisticHeader(s)));
  out.clear();
  out.reserve(static_cast<std::size_t>(db->getNumFibers()));
  for (int i = 0; i < db->getNumFibers(); ++i) out.push_back(db->getPathwayShared(i));
  return true;
}

bool DTIPathwayIO::loadAndAppendDatabaseAsVector(const DTIStatisticHeaderList& headers, std::istream& is,
                                                 double* origin, std::vector<std::shared_ptr<DTIPathway>>& out) {
  // A temporary database with copies of the given headers lets loadAndAppendDatabase check the
  // statistic count and decode with their layout. The pathways are then added after those already
  // in out.
  DTIPathwayDatabase db;
  for (const auto& h : headers) db.addStatisticHeader(std::make_unique<DTIPathwayStatisticHeader>(*h));
  if (!loadAndAppendDatabase(&db, is, origin, false)) return false;
  out.reserve(out.size() + static_cast<std::size_t>(db.getNumFibers()));
  for (int i = 0; i < db.getNumFibers(); ++i) out.push_back(db.getPathwayShared(i));
  return true;
}

std::unique_ptr<DTIPathwayDatabase> DTIPathwayIO::loadDatabase(std::istream& is, double* origin, bool collision) {
  DTIStreamInput in(is, true);
  if (!in.open()) {
    reportCorrupt("the stream cannot be read or positioned");
    return nullptr;
  }
  FileHeader h;
  if (!readFixedHeader(in, h)) return nullptr;
  std::cerr << "numStats: " << h.S << "\n";
  if (!statsFit(in, h)) return nullptr;
  auto db = std::make_unique<DTIPathwayDatabase>();
  for (int s = 0; s < h.S; ++s) {
    auto header = std::make_unique<DTIPathwayStatisticHeader>();
    // The result of take is used unchecked because statsFit has shown that all S headers lie
    // within the stream.
    header->deserialize(in.take(kHeaderBytes));
    db->addStatisticHeader(std::move(header));
  }
  std::int32_t N = 0;
  if (!readCount(in, h, N)) return nullptr;
  db->setVoxelSize(h.voxel);
  const unsigned dims[3] = {static_cast<unsigned>(h.dims[0]), static_cast<unsigned>(h.dims[1]),
                            static_cast<unsigned>(h.dims[2])};
  db->setSceneDimension(dims);
  std::vector<std::shared_ptr<DTIPathway>> read;
  if (!readRecords(in, N, *db->getStatisticHeaders(), collision, read)) return nullptr;
  db->reservePathways(read.size());
  for (auto& p : read) db->addPathway(std::move(p));
  // Set last, so a failed load does not change the caller's origin.
  if (origin)
    for (int a = 0; a < 3; ++a) origin[a] = h.origin[a];
  std::cerr << "Finished loading pathways.\n";
  return db;
}

bool DTIPathwayIO::loadAndAppendDatabase(DTIPathwayDatabase* db, std::istream& is, double* origin, bool collision) {
  if (!db) return false;
  DTIStreamInput in(is, true);
  if (!in.open()) {
    reportCorrupt("the stream cannot be read or positioned");
    return false;
  }
  FileHeader h;
  if (!readFixedHeader(in, h)) return false;
  // Set as soon as the header is accepted, so origin may change even when a later step fails; the
  // database itself does not.
  if (origin)
    for (int a = 0; a < 3; ++a) origin[a] = h.origin[a];
  std::cerr << "numStats: " << h.S << "\n";
  // Only the number of statistics is compared. The file's own statistic headers are not read: the
  // records are decoded with the database's headers, whose per-point flags must therefore describe
  // this file too.
  if (h.S != db->getNumPathStatistics()) {
    std::cerr << "Number of stats of pathway file does not match database.\n";
    return false;
  }
  if (!statsFit(in, h)) return false;
  std::int32_t N = 0;
  // Seeks to H and so passes over the statistic headers that were left unread.
  if (!readCount(in, h, N)) return false;
  std::vector<std::shared_ptr<DTIPathway>> read;
  if (!readRecords(in, N, *db->getStatisticHeaders(), collision, read)) return false;
  // Room for old and new together. The database is first changed here, after every record has been
  // read.
  db->reservePathways(static_cast<std::size_t>(db->getNumFibers()) + read.size());
  for (auto& p : read) db->addPathway(std::move(p));
  std::cerr << "Finished loading pathways.\n";
  return true;
}

}  // namespace legacy
