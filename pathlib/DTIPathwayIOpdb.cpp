// The .pdb pathway database file, version 2: header part, pathway records and
// a closing table of record offsets, all in little-endian order.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>

#include <unistd.h>

#include "AtomicFileWriter.h"
#include "ByteOrder.h"
#include "DTIPathwayIO.h"
#include "DTIPathwayRecordCodec.h"
#include "DTIPdbAppendJournal.h"
#include "OutputLock.h"
#include "DTIPdbCodec.h"
#include "DTIStreamInput.h"

// Reads and writes whole pathway databases, single records and their headers, and grows existing
// files in place. A load takes the header part, then the count, then the records, and hands
// pathways to the database only after the offset table has matched the records. A save writes
// header, count, records and table in one pass, while an append checks the old file first and
// leaves the changes on disk to a journal. Statistics that are measured per point make records
// longer, so the list of them runs through encoding, decoding and size checks. The atomic counter
// declared here is shared by the readers and sums the points of the pathways they have read.
std::atomic<long long> totfibs{0};

namespace {

using kelvane::loadLE;
using kelvane::storeLE;

// Both record sizes are compile-time constants because they dimension the stack buffers that
// header records are serialized into and read from.
constexpr std::size_t statBytes = DTIPathwayStatisticHeader::recordSize;
constexpr std::size_t algoBytes = DTIPathwayAlgorithmHeader::recordSize;

void reportCorrupt(const std::string& why) { DTIPdbCodec::reportCorrupt(why); }
using PdbInput = DTIStreamInput;

// Besides going to the encoder and decoder, the length of this list serves as the number of
// per-point statistics in the size formulas, where each one adds 8 bytes per point.
std::vector<int> perPointStats(const DTIPathwayDatabase& db) {
  return DTIPdbCodec::perPointStats(*db.getStatisticHeaders());
}

// Prints the matrix row by row: element (r, c) is m[4 * r + c], so the translation sits at indices
// 3, 7 and 11, the ones the loaders and writerTransform adjust.
void printTransform(const double* m) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) std::cerr << m[4 * r + c] << ", ";
    std::cerr << "\n";
  }
}

void encodeHeader(const DTIPathwayDatabase& db, const double* xform, std::vector<unsigned char>& out) {
  DTIPdbCodec::encodeHeader(db, xform, DTIPathwayIO::pdbVersion, out);
}

// The layout follows db's statistics, not the pathway's own idea of them, so a record only fits a
// file whose statistics agree with db. appendDatabaseFile checks this before it encodes anything.
void encodeRecord(const DTIPathway& p, const DTIPathwayDatabase& db, const std::vector<int>& perPoint, bool verbose,
                  std::vector<unsigned char>& out) {
  DTIPathwayRecordCodec::encode(p, db.getNumPathStatistics(), perPoint, out, verbose);
}


// The result is the state of the stream after the write, so a failure left over from an earlier
// write is reported here as well.
bool writeBytes(std::ostream& os, const std::vector<unsigned char>& bytes) {
  os.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(os);
}

// An output stream buffer over a C file, so that the stream writers can write
// straight into an atomically replaced file. Positions are the file's.
class FileOutBuf : public std::streambuf {
 public:
  // The file is borrowed: it must be open for as long as the stream writes, and closing or
  // committing it is left to the code that opened it.
  explicit FileOutBuf(std::FILE* f) : _f(f) {}

 protected:
  // No put area is ever set, so single characters arrive here one at a time and the C file does
  // the buffering. An eof argument means there is nothing to write and must be answered with a
  // value other than eof, or the stream would take it for a failure.
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    return std::fputc(ch, _f) == EOF ? traits_type::eof() : ch;
  }
  // A short count from fwrite is passed on as it is; the stream compares it with n and goes bad,
  // which is how a full disk reaches the writers.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<std::size_t>(n), _f));
  }
  // Only the question of where the stream stands is answered, which is what tellp asks with offset
  // 0 from the current position. saveDatabasePDB needs it for its offsets. Real seeks fail with
  // -1, and ftello counts bytes that are still in the C buffer.
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    if (off != 0 || dir != std::ios_base::cur) return pos_type(off_type(-1));
    const off_t at = ::ftello(_f);
    return at < 0 ? pos_type(off_type(-1)) : pos_type(static_cast<off_type>(at));
  }
  // Called by os.flush(). It empties the C buffer to the system, so a write error that was still
  // pending shows up in the stream state.
  int sync() override { return std::fflush(_f) == 0 ? 0 : -1; }

 private:
  std::FILE* _f;
};

// The kind decides the writer and also whether a file can be extended: the two float kinds can be
// appended to, a Pdb is written anew each time.
enum class StreamKind { Pdb, Bfloat, SBfloat };

// Searches the whole path, directories included, and is case sensitive. A path with neither mark
// counts as Pdb, whatever its ending. The two marks cannot be confused, since ".SBfloat" does not
// contain ".Bfloat": an S follows its dot.
StreamKind kindOf(const std::string& path) {
  if (path.find(".Bfloat") != std::string::npos) return StreamKind::Bfloat;
  if (path.find(".SBfloat") != std::string::npos) return StreamKind::SBfloat;
  return StreamKind::Pdb;
}

using PdbHeader = DTIPdbCodec::Header;

// OtherVersion is kept apart from Corrupt because loadAndAppendDatabasePDB2 answers the first by
// returning the database with nothing added and the second with null.
enum class HeaderResult { Ok, Corrupt, OtherVersion };

// Reads the header part up to and including the version word, which must be 2.
HeaderResult readHeaderPart(PdbInput& in, PdbHeader& h, bool warnAlgorithms) {
  std::string err;
  const bool read = DTIPdbCodec::readHeader(in, h, err);
  // The warning comes before the result of the read is looked at, so it is also given for a header
  // that then turns out to be corrupt.
  if (!h.usualAlgorithms && warnAlgorithms) DTIPdbCodec::warnUnusualAlgorithms();
  if (!read) {
    reportCorrupt(err);
    return HeaderResult::Corrupt;
  }
  if (h.version != DTIPathwayIO::pdbVersion) {
    std::cerr << "Cannot read pathway database: version " << h.version << " is not version 2.\n";
    return HeaderResult::OtherVersion;
  }
  return HeaderResult::Ok;
}

// The algorithm headers a file has (the three defaults for one of the old
// form).
int fileAlgorithms(const PdbHeader& h) { return h.usualAlgorithms ? static_cast<int>(h.algos.size()) : 3; }

// The file's statistic and algorithm headers into db (the defaults for a
// file of the old form).
void takeHeaders(PdbHeader& h, DTIPathwayDatabase& db) {
  // The database takes ownership of each header. The lists in h keep their length and hold null
  // pointers afterwards, so h may still be asked for its counts but not for its headers.
  for (auto& sh : h.stats) db.addStatisticHeader(sh.release());
  for (auto& ah : h.algos) db.addAlgorithmHeader(ah.release());
  if (!h.usualAlgorithms) DTIPdbCodec::addDefaultAlgorithms(db);
}

// Reads the c offsets at the end of the file and checks that they describe
// the records between the count and the table: the first right after the
// count, each after the one before, the last ending where the table begins.
// An append interrupted between its records and its count leaves a count
// that picks a table out of the wrong bytes; this finds it. The table is
// read in pieces: checking it takes no memory in proportion to the file.
bool checkCountAndTable(PdbInput& in, std::int32_t H, std::int32_t c, std::size_t numPerPoint, std::string& why) {
  // The count itself takes 4 bytes at H, so with H = 1000 the first record must begin at byte
  // 1004.
  const std::uint64_t first = static_cast<std::uint64_t>(H) + 4;
  // Dividing the space after the count by 8 keeps the later subtraction from wrapping below zero.
  // It relies on H + 4 lying within the file, which readAppendTarget has established for both
  // callers, and on c not being negative.
  if (static_cast<std::uint64_t>(c) > (in.size() - first) / 8) {
    why = "the table would begin before the count";
    return false;
  }
  const std::uint64_t tableAt = in.size() - 8u * static_cast<std::uint64_t>(c);
  // Without records the table is empty and tableAt is the file size, so the file must end right
  // after the count. This is the form that openDatabase writes.
  if (c == 0) {
    if (tableAt != first) why = std::to_string(tableAt - first) + " bytes of records are counted by none";
    return why.empty();
  }
  constexpr std::int32_t pieceOffsets = 8192;
  // A piece is at most 8192 * 8 = 65536 bytes, and smaller when the whole table is smaller.
  std::vector<unsigned char> piece(8u * static_cast<std::size_t>(std::min(c, pieceOffsets)));
  if (!in.seek(tableAt)) {
    why = "the table cannot be read";
    return false;
  }
  // Holds the offset before the current one, also across pieces. After the loop it is the offset
  // of the last record, which the final check starts from.
  std::uint64_t previous = 0;
  for (std::int32_t i = 0; i < c;) {
    const std::int32_t n = std::min(c - i, pieceOffsets);
    if (!in.read(piece.data(), 8u * static_cast<std::uint64_t>(n))) {
      why = "the table cannot be read";
      return false;
    }
    for (std::int32_t k = 0; k < n; ++k, ++i) {
      const std::uint64_t off = loadLE<std::uint64_t>(piece.data() + 8 * k);
      // Offsets must rise strictly and stay below the table. With H = 1000 and two records of 256
      // bytes, the accepted table is 1004, 1260 and begins at 1516.
      if ((i == 0 && off != first) || (i > 0 && off <= previous) || off >= tableAt) {
        why = "offset " + std::to_string(i) + " is " + std::to_string(off);
        return false;
      }
      previous = off;
    }
  }
  std::int32_t R = 0, n = 0;
  // A record is a 4-byte size R, R bytes of header beginning with the point number n, then the
  // points. With R = 12, n = 10 and no per-point statistics that is 4 + 12 + 240 = 256 bytes, so a
  // last record at 1260 must meet a table at 1516. R and n are checked for their range first,
  // because a negative value would become huge in the unsigned sum.
  if (!in.seek(previous) || !in.get(R) || !in.get(n) || R < 12 || n < 0 ||
      previous + 4 + static_cast<std::uint64_t>(R) + static_cast<std::uint64_t>(n) * (24u + 8u * numPerPoint) !=
          tableAt) {
    why = "the last record does not end where the table begins";
    return false;
  }
  return true;
}

// What an append needs of the file it appends to: H, the statistics (which
// of them are per point), the version and the stored count.
struct AppendTarget {
  // H is both the size of the header part and the position of the count c, and the version is the
  // last word before it.
  std::int32_t H = 0, S = 0, version = 0, c = 0;
  std::vector<bool> perPoint;  // per statistic of the file
};

// Checks each size against the file before it is used to seek or to loop, and fills why on
// failure. The database being appended is not consulted here, so countAndTableAgree can use it
// with a file alone.
bool readAppendTarget(PdbInput& in, AppendTarget& t, std::string& why) {
  const std::uint64_t size = in.size();
  std::int32_t A = 0;
  // The statistic count stands at byte 132, after the 4 bytes of H and 16 doubles of transform.
  // The comma expressions set the message and then return false.
  if (!in.get(t.H) || !in.seek(132) || !in.get(t.S)) return why = "it is too short for a pathway database", false;
  // The sign is tested first, since a negative count would turn into a huge unsigned one. The
  // bound also limits how often the loop below can run and how far perPoint can grow.
  if (t.S < 0 || 136u + statBytes * static_cast<std::uint64_t>(t.S) + 4 > size)
    return why = "its statistic count " + std::to_string(t.S) + " does not fit in the file", false;
  unsigned char rec[statBytes];
  for (std::int32_t s = 0; s < t.S; ++s) {
    if (!in.read(rec, statBytes)) return why = "it is too short for a pathway database", false;
    DTIPathwayStatisticHeader h;
    h.deserialize(rec);
    t.perPoint.push_back(h._per_point_flag != 0);
  }
  if (!in.get(A)) return why = "it is too short for a pathway database", false;
  // The smallest header holds H, the transform, the statistic count and its records, the word read
  // just above, and the version: 4 + 128 + 4 + 4 + 4 = 144 bytes without statistics. A smaller H
  // would place the version inside the other fields.
  const std::uint64_t minH = 140u + statBytes * static_cast<std::uint64_t>(t.S) + 4u;
  if (t.H < 0 || static_cast<std::uint64_t>(t.H) < minH || static_cast<std::uint64_t>(t.H) + 4 > size)
    return why = "its header size " + std::to_string(t.H) + " lies outside the file", false;
  // Version and count are adjacent: for H = 144 the version is read from byte 140 and the count
  // from byte 144, with no second seek.
  if (!in.seek(static_cast<std::uint64_t>(t.H) - 4) || !in.get(t.version) || !in.get(t.c))
    return why = "it is too short for a pathway database", false;
  return true;
}

// Reads N at H and checks that N records of at least the minimum size and N
// offsets fit in the file. recordsEnd receives the start of the offset table.
bool readCount(PdbInput& in, const PdbHeader& h, std::int32_t& N, std::uint64_t& recordsEnd) {
  // Seeking to H, rather than reading on, skips whatever the header part may hold beyond the
  // fields that were read.
  if (!in.seek(static_cast<std::uint64_t>(h.H)) || !in.get(N)) {
    reportCorrupt("the file is too short for the pathway count");
    return false;
  }
  // A pathway needs its smallest record plus an 8-byte table entry. With two statistics that is 32
  // + 8 = 40 bytes, so 400 bytes after the count admit at most 10 pathways. Dividing instead of
  // multiplying avoids overflow, and the test must come before N is used to reserve memory.
  const std::uint64_t minRecord = 16u + 8u * static_cast<std::uint64_t>(h.stats.size());
  if (N < 0 || static_cast<std::uint64_t>(N) > in.remaining() / (minRecord + 8u)) {
    reportCorrupt("the pathway count " + std::to_string(N) + " does not fit in the file");
    return false;
  }
  // The table fills the last 8 * N bytes of the file, so its start follows from the size alone.
  // The records may not reach past this point.
  recordsEnd = in.size() - 8u * static_cast<std::uint64_t>(N);
  return true;
}

// One record at in's position into a new pathway, as readPdbRecord reads it
// (which also counts its points). numAlgorithms: the file's algorithm headers.
std::unique_ptr<DTIPathway> readRecord(DTIStreamInput& in, std::uint64_t limit, const DTIPathwayDatabase& db,
                                       const std::vector<int>& perPoint, const double* xform, std::string& err,
                                       DTIPathwayRecordCodec::Blocks* blocks, int numAlgorithms) {
  const std::vector<DTIPathwayStatisticHeader*>* headers = db.getStatisticHeaders();
  const int S = static_cast<int>(headers->size());
  // The pathway stays in the unique_ptr until decoding has succeeded, so a half-read one is freed
  // on failure and only err leaves the function.
  auto p = std::make_unique<DTIPathway>(0);
  // One list per statistic (still empty: the pathway has no points yet).
  if (blocks)
    p->initializePathStatisticsFrom(blocks->statistics, S, headers);
  else
    p->initializePathStatistics(S, headers, true);
  if (!DTIPathwayRecordCodec::decode(in, limit, S, perPoint, xform, *p, err, blocks, numAlgorithms)) return nullptr;
  return p;
}

// Reads N records after the count into a list and checks them against the
// offset table; all or nothing. numAlgorithms: the file's algorithm headers.
// With ranges, each pathway's statistics are added to them while at hand.
bool readRecords(PdbInput& in, std::int32_t N, std::uint64_t recordsEnd, const DTIPathwayDatabase& db,
                 const double* xform, bool loadedProgress, int numAlgorithms,
                 std::vector<std::unique_ptr<DTIPathway>>& out, DTIPathwayDatabase::StatisticRanges* ranges = nullptr) {
  // The list comes from the database's headers, not from the file, so the database must already
  // hold headers that match the file's statistics.
  const std::vector<int> perPoint = perPointStats(db);
  // The position is just past the count, where readCount left it. A position beyond the table
  // start gives 0 instead of a wrapped difference.
  const std::uint64_t recordBytes = recordsEnd > in.pos() ? recordsEnd - in.pos() : 0;
  const int S = db.getNumPathStatistics();
  // The blocks are sized once from what the record bytes can hold at most, so the pathways of a
  // file share allocations instead of each making its own.
  DTIPathwayRecordCodec::Blocks blocks(
      DTIPathwayRecordCodec::pointsAtMost(recordBytes, static_cast<std::uint64_t>(N), S, perPoint.size()),
      perPoint.size(), static_cast<std::uint64_t>(N) * static_cast<std::uint64_t>(S));
  float nextStep = 10.0f;
  out.reserve(static_cast<std::size_t>(N));
  // Must be built before the first record is read, because the current position becomes the
  // expected first table entry.
  DTIPathwayIO::RecordSizes sizes(in.pos(), S, perPoint.size());
  // The points read are counted once, not per record.
  long long points = 0;
  struct CountPoints {
    long long& points;
    // Runs on each way out of readRecords, so pathways read before a failure are counted too. One
    // addition per file also keeps concurrent loads from contending for the counter at each
    // record.
    ~CountPoints() { totfibs.fetch_add(points, std::memory_order_relaxed); }
  } count{points};
  for (std::int32_t j = 0; j < N; ++j) {
    // N > 1 keeps the division by N - 1 from dividing by zero; a single pathway prints no
    // progress. With N = 101 the first message comes at j = 10, when progress reaches 10%.
    if (loadedProgress && N > 1) {
      const float progress = static_cast<float>(j * 100.0 / (N - 1));
      if (progress >= nextStep) {
        std::cerr << "Loaded " << progress << "%\n";
        nextStep += 10.0f;
      }
    } else if (!loadedProgress && j % 1000 == 0) {
      std::cerr << "pathway: " << j << "\n";
    }
    std::string err;
    const std::uint64_t at = in.pos();
    std::unique_ptr<DTIPathway> p = readRecord(in, recordsEnd, db, perPoint, xform, err, &blocks, numAlgorithms);
    if (!p) {
      reportCorrupt("pathway " + std::to_string(j) + ": " + err);
      return false;
    }
    points += p->getNumPoints();
    // The size is measured as the distance the input moved, not computed from the header, so
    // records with a longer header still get the right table entry.
    sizes.add(p->getNumPoints(), in.pos() - at);
    p->setPathwayID(j);
    if (ranges) ranges->add(*p);
    out.push_back(std::move(p));
  }
  std::string why;
  // The last record has just been read, so the input should stand exactly at the table. When this
  // fails, out still holds pathways, and the callers drop the list without adding any.
  if (!DTIPathwayIO::offsetTableMatches(in, out, sizes, recordsEnd, why)) {
    reportCorrupt(why);
    return false;
  }
  return true;
}

void setThresholdsFromRanges(DTIPathwayDatabase& db) { DTIPdbCodec::setThresholdsFromRanges(db); }

}  // namespace

// ---------------------------------------------------------------- one record

void DTIPathwayIO::RecordSizes::add(int numPoints, std::uint64_t bytes) {
  // Only records whose size differs from the formula are stored, as index and size. The index is
  // the running count, so add must be called once per record in file order.
  const std::uint64_t usual = usualSize(numPoints);
  if (bytes != usual) _unusual.emplace_back(_count, bytes);
  ++_count;
}

// The size a record has when its header holds nothing extra. For 10 points and one per-point
// statistic the points take 10 * (24 + 8) = 320 bytes, on top of the 4-byte size word and the
// header.
std::uint64_t DTIPathwayIO::RecordSizes::usualSize(int numPoints) const {
  return 4u + DTIPathwayRecordCodec::headerSize(_S) +
         static_cast<std::uint64_t>(numPoints) * (24u + 8u * static_cast<std::uint64_t>(_numPerPoint));
}

bool DTIPathwayIO::offsetTableMatches(DTIStreamInput& in, const std::vector<std::unique_ptr<DTIPathway>>& pathways,
                                      const RecordSizes& sizes, std::uint64_t tableAt, std::string& why) {
  const std::size_t N = pathways.size();
  // Comparing positions first gives a clearer message than a wrong table entry would, and the loop
  // below needs it: it reads the table from the current position without seeking.
  if (in.pos() != tableAt) {
    why = "the records of its " + std::to_string(N) + " pathways end at byte " +
          std::to_string(in.pos()) + ", its offset table for that count begins at byte " + std::to_string(tableAt) +
          " (the pathway count and the records disagree)";
    return false;
  }
  constexpr std::size_t pieceOffsets = 8192;
  // The expected start of the current record: the first position, then increased by the size of
  // each record passed. A mismatch therefore names the first entry that is wrong.
  std::uint64_t start = sizes.first();
  std::size_t nextUnusual = 0;
  for (std::size_t i = 0; i < N;) {
    const std::size_t n = std::min(N - i, pieceOffsets);
    const unsigned char* piece = in.take(8u * n);
    if (!piece) {
      why = "its offset table cannot be read";
      return false;
    }
    for (std::size_t k = 0; k < n; ++k, ++i) {
      const std::uint64_t off = loadLE<std::uint64_t>(piece + 8 * k);
      if (off != start) {
        why = "offset table entry " + std::to_string(i) + " is " + std::to_string(off) + ", pathway " +
              std::to_string(i) + " begins at byte " + std::to_string(start);
        return false;
      }
      start += sizes.bytesOf(i, pathways[i]->getNumPoints(), nextUnusual);
    }
  }
  return true;
}

std::unique_ptr<DTIPathway> DTIPathwayIO::readPdbRecord(DTIStreamInput& in, std::uint64_t limit,
                                                        const DTIPathwayDatabase& db, const std::vector<int>& perPoint,
                                                        const double* xform, std::string& err,
                                                        DTIPathwayRecordCodec::Blocks* blocks) {
  // Takes the algorithm count from the database, whereas readRecords is given the count of the
  // file being read, which may differ when a file is added to an existing database.
  std::unique_ptr<DTIPathway> p = readRecord(in, limit, db, perPoint, xform, err, blocks, db.getNumAlgorithms());
  if (p) totfibs.fetch_add(p->getNumPoints(), std::memory_order_relaxed);
  return p;
}

// ---------------------------------------------------------------- writing

bool DTIPathwayIO::savePathwayPDB(DTIPathway* p, std::ostream& os, DTIPathwayDatabase* db, bool verbose) {
  // The record goes out alone, with neither count nor table entry, so a caller that builds a file
  // this way must write those itself, for instance with appendFileOffsetsToDatabaseFile.
  if (!p || !db) return false;
  std::vector<unsigned char> bytes;
  encodeRecord(*p, *db, perPointStats(*db), verbose, bytes);
  return writeBytes(os, bytes);
}

// Builds an identity matrix whose translation is the negated offset. The caller's acpc is changed
// in place by half a voxel, so handing in the same array again shifts it again. For acpc 10 and
// voxel size 2 on an axis, acpc becomes 11 and the translation -11. An axis with voxel size -1 is
// not shifted, and a null acpc counts as zero.
void DTIPathwayIO::writerTransform(const DTIPathwayDatabase& db, double* acpc, double xform[16]) {
  double zero[3] = {0, 0, 0};
  double* offset = acpc ? acpc : zero;
  float voxel[3];
  db.getVoxelSize(voxel);
  for (int a = 0; a < 3; ++a)
    if (voxel[a] != -1.0f) offset[a] += voxel[a] / 2.0f;
  const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::copy(identity, identity + 16, xform);
  xform[3] = -offset[0];
  xform[7] = -offset[1];
  xform[11] = -offset[2];
}

bool DTIPathwayIO::saveDatabasePDB(DTIPathwayDatabase* db, std::ostream& os, double* acpc, DTIPathwaySelection* sel) {
  double xform[16];
  std::vector<DTIPathway*> chosen;
  if (!db || !DTIPdbCodec::startWriting(*db, acpc, sel, xform, chosen)) return false;
  const std::vector<int> perPoint = perPointStats(*db);

  std::vector<unsigned char> bytes;
  encodeHeader(*db, xform, bytes);
  // The count follows the header directly, at the place where readCount looks for it after seeking
  // to the header size.
  const std::size_t countAt = bytes.size();
  bytes.resize(countAt + 4);
  storeLE<std::int32_t>(bytes.data() + countAt, static_cast<std::int32_t>(chosen.size()));

  const std::streampos start = os.tellp();
  // Offsets are positions in the stream, so they stay right when it does not start at 0. A stream
  // that cannot tell its position is taken to start at 0.
  std::uint64_t pos = start < 0 ? 0 : static_cast<std::uint64_t>(static_cast<std::streamoff>(start));
  std::vector<std::uint64_t> offsets;
  offsets.reserve(chosen.size());
  // pos is kept apart from bytes.size() because the buffer is emptied after each piece. With a
  // 1000-byte header at the start of a file, the first record lands at 1004.
  pos += bytes.size();
  // Records are gathered into pieces of about a megabyte before each write.
  constexpr std::size_t piece = 1u << 20;
  for (DTIPathway* p : chosen) {
    offsets.push_back(pos);
    const std::size_t before = bytes.size();
    encodeRecord(*p, *db, perPoint, false, bytes);
    pos += bytes.size() - before;
    if (bytes.size() >= piece) {
      if (!writeBytes(os, bytes)) return false;
      bytes.clear();
    }
  }
  // The buffer may still hold the last records, so the table is put behind them and both leave in
  // one write.
  const std::size_t tableAt = bytes.size();
  bytes.resize(tableAt + 8 * offsets.size());
  for (std::size_t i = 0; i < offsets.size(); ++i) storeLE<std::uint64_t>(bytes.data() + tableAt + 8 * i, offsets[i]);
  return writeBytes(os, bytes);
}

bool DTIPathwayIO::openDatabase(DTIPathwayDatabase* db, const char* path) {
  if (!db || !path) return false;
  if (db->getNumAlgorithms() == 0) {
    DTIPdbCodec::reportMissingAlgorithm();
    return false;
  }
  // Header and a zero count are a complete file, since no pathways means no table. The database's
  // own transform is written as it stands, without the shift that writerTransform makes.
  std::vector<unsigned char> bytes;
  encodeHeader(*db, db->_xform, bytes);
  bytes.resize(bytes.size() + 4, 0);  // no pathways yet
  kelvane::AtomicFileWriter out(path);
  if (!out.ok()) {
    std::cerr << "Cannot open output file " << path << "\n";
    return false;
  }
  // The commit is tried only after a complete write, so a failed write does not put a partial file
  // in place of an existing one.
  if (!out.write(bytes.data(), bytes.size()) || !out.commit()) {
    std::cerr << "Cannot write output file " << path << ": " << out.error() << "\n";
    return false;
  }
  return true;
}

// Writes the table entries at the end of the file and nothing else: the stored count is left alone
// and must already equal the number of offsets. A count of 0 accepts null offsets and adds
// nothing.
bool DTIPathwayIO::appendFileOffsetsToDatabaseFile(int count, const std::uint64_t* offsets, const char* path) {
  if (!path || count < 0 || (count > 0 && !offsets)) return false;
  std::FILE* f = std::fopen(path, "r+b");
  if (!f) {
    std::cerr << "Can't open input file \"" << path << "\"\n";
    return false;
  }
  std::vector<unsigned char> bytes(8 * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) storeLE<std::uint64_t>(bytes.data() + 8 * i, offsets[i]);
  bool ok = std::fseek(f, 0, SEEK_END) == 0 && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The fclose stands first so that the file is closed even after a failed write. Its result
  // matters, because buffered bytes may only reach the disk here.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) std::cerr << "Cannot write output file " << path << "\n";
  return ok;
}

bool DTIPathwayIO::appendDatabaseFile(DTIPathwayDatabase* db, const char* path, DTIPathwaySelection* sel) {
  if (!db || !path) return false;
  // One writer at a time: a caller that does not hold the file's lock has it
  // for the append (refused while another run holds it).
  kelvane::OutputLock lock;
  // The lock object is declared outside this block so that a lock taken here lasts until the
  // function returns. A caller that already holds the lock keeps it.
  if (!kelvane::OutputLock::fileHeldHere(path)) {
    lock = kelvane::OutputLock::file(path);
    if (lock.refused()) {
      std::cerr << lock.message() << "\n";
      return false;
    }
  }
  // An earlier append that a crash stopped is settled before anything else.
  std::string settled;
  // Must come before the file is opened and measured, because recovery can change its content and
  // length. The message is shown whether or not recovery succeeded.
  const bool recovered = DTIPdbAppendJournal::recover(path, settled);
  if (!settled.empty()) std::cerr << settled << "\n";
  if (!recovered) return false;

  std::fstream f(path, std::ios::in | std::ios::binary);
  PdbInput in(f);
  if (!f || !in.open() || in.size() == 0) {
    std::cerr << "Can't open input file \"" << path << "\"\n";
    return false;
  }
  const std::uint64_t oldSize = in.size();
  auto refuse = [&](const std::string& why) {
    std::cerr << "Cannot append to file \"" << path << "\": " << why << "\n";
    return false;
  };

  AppendTarget t;
  std::string why;
  if (!readAppendTarget(in, t, why)) return refuse(why);
  const std::int32_t H = t.H, c = t.c;
  if (t.version != pdbVersion) return refuse("it is not a version-2 pathway database");
  if (t.S != db->getNumPathStatistics())
    return refuse("it holds " + std::to_string(t.S) + " statistics per pathway, the database " +
                  std::to_string(db->getNumPathStatistics()));
  const std::vector<int> perPoint = perPointStats(*db);
  // The counts are equal by now, but the flags must also agree one by one: the new records are
  // laid out by the database's flags and would be read back by the file's.
  for (std::int32_t s = 0; s < t.S; ++s)
    if (t.perPoint[static_cast<std::size_t>(s)] != (db->getPathStatisticHeader(s)->_per_point_flag != 0))
      return refuse("its statistics are measured per point where the database's are not, or the other way round");

  std::vector<DTIPathway*> chosen;
  if (!DTIPdbCodec::writtenPathways(*db, sel, chosen)) return false;
  if (c < 0 || chosen.empty()) {
    std::cerr << "Cannot append to file due to reading error or trying to append empty database.\n";
    return false;
  }
  // Subtracting c from the maximum avoids overflow in the sum. This needs c >= 0, which was
  // checked just above, and it makes the cast for newCount exact.
  if (chosen.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - c))
    return refuse("too many pathways for one file");
  std::string disagreement;
  if (!checkCountAndTable(in, H, c, perPoint.size(), disagreement))
    return refuse("its pathway count (" + std::to_string(c) + ") and its offset table disagree (" + disagreement +
                  "), as an interrupted append leaves them; it is left as it is");
  // Reading is finished, and the stream is closed before the journal changes the same file.
  f.close();
  const std::uint64_t tableAt = oldSize - 8u * static_cast<std::uint64_t>(c);

  // New records where the old table starts, then the longer table: the old
  // one (which the journal copies within the file) and the new offsets.
  std::vector<unsigned char> records, newOffsets(8u * chosen.size());
  // New records take the place of the old table, so their offsets start at tableAt. For an old
  // file of 1532 bytes with two pathways that is 1516, and after a first new record of 256 bytes
  // the second begins at 1772.
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    storeLE<std::uint64_t>(newOffsets.data() + 8 * i, tableAt + records.size());
    encodeRecord(*chosen[i], *db, perPoint, false, records);
  }
  // The old count and length describe the file as it was, which is what putting it back needs.
  // They must be the values read after recovery and under the lock.
  DTIPdbAppendJournal::Record undo;
  undo.headerSize = H;
  undo.oldCount = c;
  undo.newCount = c + static_cast<std::int32_t>(chosen.size());
  undo.oldLength = oldSize;
  std::string error;
  // The outcomes differ in the state of the file: NotStarted and RolledBack leave it without the
  // new pathways, while NotRolledBack leaves the journal behind, and the recover call at the top
  // of a later append uses it.
  switch (DTIPdbAppendJournal::appendInPlace(path, undo, records, newOffsets, error)) {
    case DTIPdbAppendJournal::Outcome::Appended:
      return true;
    case DTIPdbAppendJournal::Outcome::NotStarted:
      return refuse(error + "; nothing was appended");
    case DTIPdbAppendJournal::Outcome::RolledBack:
      std::cerr << "Cannot write to file \"" << path << "\" (" << error << "); the pathways were not appended.\n";
      return false;
    case DTIPdbAppendJournal::Outcome::NotRolledBack:
      std::cerr << "Cannot write to file \"" << path << "\" (" << error << "); the pathways were not appended, and "
                << DTIPdbAppendJournal::pathFor(path) << " keeps what the next append or resume needs to put the "
                << "file back.\n";
      return false;
  }
  return false;
}

// The same check that an append makes, without lock, recovery or any change to the file. A null
// path is treated as a file that cannot be opened.
bool DTIPathwayIO::countAndTableAgree(const char* path, std::string& why) {
  why.clear();
  std::ifstream f(path ? path : "", std::ios::binary);
  PdbInput in(f);
  if (!f || !in.open()) {
    why = "it cannot be opened for reading";
    return false;
  }
  AppendTarget t;
  if (!readAppendTarget(in, t, why)) return false;
  if (t.version != pdbVersion) return true;  // only version 2 has a table
  if (t.c < 0) {
    why = "its pathway count is " + std::to_string(t.c);
    return false;
  }
  std::size_t numPerPoint = 0;
  // The per-point number is taken from the file's own flags, as there is no database here to ask.
  for (bool b : t.perPoint) numPerPoint += b ? 1 : 0;
  std::string disagreement;
  if (checkCountAndTable(in, t.H, t.c, numPerPoint, disagreement)) return true;
  why = "its pathway count (" + std::to_string(t.c) + ") and its offset table disagree (" + disagreement +
        "), as an interrupted append leaves them";
  return false;
}

bool DTIPathwayIO::saveDatabaseAny(DTIPathwayDatabase* db, bool first, std::string path, double* acpc,
                                   DTIPathwaySelection* sel, bool) {
  // Supplies this class's own writers. The last parameter of saveDatabaseAny is ignored.
  return saveDatabaseAnyWith(&saveDatabasePDB, &saveDatabaseBFLOAT, db, first, path, acpc, sel);
}

bool DTIPathwayIO::saveDatabaseAnyWith(PdbWriter writePdb, FloatStreamWriter writeStream, DTIPathwayDatabase* db,
                                       bool first, const std::string& path, double* acpc, DTIPathwaySelection* sel) {
  if (!db) return false;
  const StreamKind kind = kindOf(path);
  // Tested before any output file is opened, so a refused save leaves an existing file untouched.
  if (kind == StreamKind::Pdb && db->getNumAlgorithms() == 0) {
    DTIPdbCodec::reportMissingAlgorithm();
    return false;
  }
  const bool compressed = kind == StreamKind::SBfloat;

  // A Pdb takes this path even when first is false, since its table at the end rules out plain
  // appending. A float stream takes it only for its first part.
  if (kind == StreamKind::Pdb || first) {
    kelvane::AtomicFileWriter out(path);
    if (!out.ok()) {
      std::cerr << "Cannot open output file " << path << ": " << out.error() << "\n";
      return false;
    }
    FileOutBuf buf(out.file());
    std::ostream os(&buf);
    // Cleared so that a value found after a failure comes from this write and not from an earlier
    // call.
    errno = 0;
    const bool written = kind == StreamKind::Pdb ? writePdb(db, os, acpc, sel)
                                                 : writeStream(db, os, sel, compressed, false);
    os.flush();
    // Saved before commit and error reporting can overwrite errno. It serves only as a fallback
    // when the file writer has no message of its own.
    const int writeErrno = written && os ? 0 : errno;
    // The order matters: commit is reached only if the writer succeeded and the flushed stream is
    // still good. Otherwise the function returns without replacing the old file.
    if (!written || !os || !out.commit()) {
      std::string reason = out.error();
      if (reason.empty() && writeErrno) reason = std::strerror(writeErrno);
      std::cerr << "Cannot write output file " << path << (reason.empty() ? "" : ": " + reason) << "\n";
      return false;
    }
    if (kind == StreamKind::Pdb && !first)
      std::cerr << "Can only append with .Bfloat format, overwrote any previous .pdb file.\n";
    return true;
  }

  // Appending to a float stream: on failure the file is cut back to its old end.
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) {
    std::cerr << "Cannot open output file " << path << ": " << std::strerror(errno) << "\n";
    return false;
  }
  // Append mode need not report the end as its starting position, so the seek makes ftello return
  // the old length that a failed append is cut back to.
  std::fseek(f, 0, SEEK_END);
  const off_t oldEnd = ::ftello(f);
  FileOutBuf buf(f);
  std::ostream os(&buf);
  errno = 0;
  bool ok = writeStream(db, os, sel, compressed, false);
  os.flush();
  ok = ok && static_cast<bool>(os) && std::fflush(f) == 0 && std::ferror(f) == 0;
  int reason = ok ? 0 : errno;
  // A close can fail where the writes seemed to succeed, because the last buffered bytes go out
  // here. An earlier reason is kept, as it is the closer one.
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    reason = errno;
  }
  if (!ok) {
    // The cut comes after fclose, or bytes still in the buffer could be written behind it. Without
    // a known old end the file is left as it is.
    if (oldEnd >= 0 && ::truncate(path.c_str(), oldEnd) != 0) {
      std::cerr << "Cannot restore the end of " << path << "\n";
    }
    std::cerr << "Cannot write output file " << path << (reason ? std::string(": ") + std::strerror(reason) : "")
              << "\n";
  }
  return ok;
}

// ---------------------------------------------------------------- reading

DTIPathway* DTIPathwayIO::loadPathwayPDB(std::istream& is, DTIPathwayDatabase* db, bool applyXform) {
  if (!db) return nullptr;
  PdbInput in(is);
  if (!in.open()) {
    reportCorrupt("the stream cannot be positioned");
    return nullptr;
  }
  std::string err;
  std::unique_ptr<DTIPathway> p =
      readPdbRecord(in, in.size(), *db, perPointStats(*db), applyXform ? db->_xform : nullptr, err);
  if (!p) reportCorrupt(err);
  return p.release();
}

DTIPathwayDatabase* DTIPathwayIO::loadDatabasePDB(std::istream& is, bool, double* acpc, double* voxel) {
  PdbInput in(is, true);
  if (!in.open()) {
    reportCorrupt("the stream cannot be read or positioned");
    return nullptr;
  }
  auto db = std::make_unique<DTIPathwayDatabase>();
  // As in writerTransform, the caller's acpc is moved by half a voxel in place, but only when
  // voxel is given too.
  if (voxel) {
    db->setVoxelSize(voxel);
    if (acpc)
      for (int a = 0; a < 3; ++a) acpc[a] += voxel[a] / 2;
  }
  PdbHeader h;
  const std::uint64_t start = in.pos();
  unsigned char top[132];
  // Byte 132 is the end of the transform: 4 bytes of header size and 16 doubles. The input then
  // goes back to the start because readHeaderPart reads the whole header again.
  if (!in.read(top, sizeof top) || !in.seek(start)) {
    reportCorrupt("the file is too short for a header");
    return nullptr;
  }
  // The transform is printed before the rest of the header is read.
  for (int i = 0; i < 16; ++i) db->_xform[i] = loadLE<double>(top + 4 + 8 * i);
  // Adding the offset undoes the one a writer subtracted: a stored translation of -11 with acpc 10
  // and voxel size 2 gives -11 + 11 = 0.
  if (acpc) {
    db->_xform[3] += acpc[0];
    db->_xform[7] += acpc[1];
    db->_xform[11] += acpc[2];
  }
  std::cerr << "Pathway Transform " << (acpc ? " (to mm)" : " (to AcPc)") << ":\n";
  printTransform(db->_xform);

  if (readHeaderPart(in, h, true) != HeaderResult::Ok) return nullptr;
  // The headers must be in the database before the records are read, since readRecords takes the
  // number of statistics and their per-point flags from there.
  takeHeaders(h, *db);
  std::int32_t N = 0;
  std::uint64_t recordsEnd = 0;
  if (!readCount(in, h, N, recordsEnd)) return nullptr;
  db->reservePathways(static_cast<std::size_t>(N) + 10);
  std::vector<std::unique_ptr<DTIPathway>> read;
  // One range per statistic, collected while each pathway is at hand, which saves a second pass
  // over the pathways for the thresholds.
  DTIPathwayDatabase::StatisticRanges ranges(static_cast<std::size_t>(db->getNumPathStatistics()));
  if (!readRecords(in, N, recordsEnd, *db, db->_xform, true, db->getNumAlgorithms(), read, &ranges)) return nullptr;
  // Ownership passes only now, after the table check. The ranges are handed over next and the
  // thresholds, which are derived from ranges, come last.
  for (auto& p : read) db->addPathway(p.release());
  db->primeRanges(std::move(ranges));  // they cover every pathway the new database holds
  setThresholdsFromRanges(*db);
  std::cerr << "Finished loading pathways.\n";
  return db.release();
}

DTIPathwayDatabase* DTIPathwayIO::loadAndAppendDatabasePDB2(std::istream& is, DTIPathwayDatabase* db, bool unused,
                                                            double* acpc, double* voxel) {
  // Without a database this is a plain load and the result is a new object. Otherwise db itself is
  // returned, also when nothing was added because the statistics or the version differ, so a
  // non-null result does not prove that pathways were read. Null means unreadable input, and db is
  // not freed then.
  if (!db) return loadDatabasePDB(is, unused, acpc, voxel);
  PdbInput in(is, true);
  if (!in.open()) {
    reportCorrupt("the stream cannot be read or positioned");
    return nullptr;
  }
  if (voxel) {
    db->setVoxelSize(voxel);
    if (acpc)
      for (int a = 0; a < 3; ++a) acpc[a] += voxel[a] / 2;
  }
  const std::uint64_t start = in.pos();
  unsigned char top[132];
  if (!in.read(top, sizeof top) || !in.seek(start)) {
    reportCorrupt("the file is too short for a header");
    return nullptr;
  }
  // The file's transform replaces the one in db, before the statistic count is compared, and the
  // new records are read through it.
  for (int i = 0; i < 16; ++i) db->_xform[i] = loadLE<double>(top + 4 + 8 * i);
  if (acpc) {
    db->_xform[3] += acpc[0];
    db->_xform[7] += acpc[1];
    db->_xform[11] += acpc[2];
  }
  std::cerr << "Pathway Transform " << (acpc ? " (to mm)" : " (to AcPc)") << ":\n";
  printTransform(db->_xform);

  // The statistic count is checked before anything else of the file is used.
  std::int32_t S = 0;
  if (!in.seek(start + 132) || !in.get(S) || !in.seek(start)) {
    reportCorrupt("the file is too short for a header");
    return nullptr;
  }
  // The records are decoded by the database's headers, so a differing count would misplace the
  // fields after the statistics. The database is returned with its pathways as they were.
  if (S != db->getNumPathStatistics()) {
    std::cout << "The number of statistics should match in the old and new fibers. Cancelling\n";
    return db;
  }
  PdbHeader h;
  switch (readHeaderPart(in, h, true)) {
    case HeaderResult::Ok: break;
    case HeaderResult::OtherVersion: return db;  // nothing added
    case HeaderResult::Corrupt: return nullptr;
  }
  std::int32_t N = 0;
  std::uint64_t recordsEnd = 0;
  if (!readCount(in, h, N, recordsEnd)) return nullptr;
  db->reservePathways(static_cast<std::size_t>(db->getNumFibers()) + static_cast<std::size_t>(N) + 10);
  std::vector<std::unique_ptr<DTIPathway>> read;
  // The file's own headers are not added to db; only its algorithm count is passed on, because the
  // records refer to the file's algorithms.
  if (!readRecords(in, N, recordsEnd, *db, db->_xform, true, fileAlgorithms(h), read)) return nullptr;
  for (auto& p : read) db->addPathway(p.release());
  setThresholdsFromRanges(*db);
  std::cerr << "Finished loading pathways.\n";
  return db;
}

bool DTIPathwayIO::loadAndAppendDatabasePDB(DTIPathwayDatabase* db, std::istream& is, bool buildRapid, double* acpc) {
  if (!db) return false;
  PdbInput in(is, true);
  if (!in.open()) {
    reportCorrupt("the stream cannot be read or positioned");
    return false;
  }
  double zero[3] = {0, 0, 0};
  double* offset = acpc ? acpc : zero;
  float voxel[3];
  db->getVoxelSize(voxel);
  // An acpc passed in is changed in place, here with the voxel size that the database holds.
  for (int a = 0; a < 3; ++a) offset[a] += voxel[a] / 2.0f;

  const std::uint64_t start = in.pos();
  // Four bytes more than the other loaders read, so that the statistic count at byte 132 comes
  // along and can be compared before the header is parsed.
  unsigned char top[136];
  if (!in.read(top, sizeof top)) {
    reportCorrupt("the file is too short for a header");
    return false;
  }
  for (int i = 0; i < 16; ++i) db->_xform[i] = loadLE<double>(top + 4 + 8 * i);
  std::cerr << "Matrix\n";
  printTransform(db->_xform);
  // The squares make the test independent of sign. A translation of 0.03 (square 0.0009) still
  // counts as zero, one of 0.04 (0.0016) does not, and all three axes must pass.
  const bool nearZero = db->_xform[3] * db->_xform[3] < 0.001 && db->_xform[7] * db->_xform[7] < 0.001 &&
                        db->_xform[11] * db->_xform[11] < 0.001;
  if (nearZero) {
    // A file without translation gets one made of the offsets, with no rotation or scaling.
    const double shifted[16] = {1, 0, 0, offset[0], 0, 1, 0, offset[1], 0, 0, 1, offset[2], 0, 0, 0, 1};
    db->setTransformMatrix(shifted);
  }
  const std::int32_t S = loadLE<std::int32_t>(top + 132);
  std::cerr << "numStats: " << S << "\n";
  if (S != db->getNumPathStatistics()) {
    std::cerr << "Number of stats of pathway file does not match database.\n";
    return false;
  }
  PdbHeader h;
  if (!in.seek(start) || readHeaderPart(in, h, false) != HeaderResult::Ok) return false;
  std::int32_t N = 0;
  std::uint64_t recordsEnd = 0;
  if (!readCount(in, h, N, recordsEnd)) return false;
  std::cerr << "Number of pathways: " << N << "\n";
  db->reservePathways(static_cast<std::size_t>(db->getNumFibers()) + static_cast<std::size_t>(N));
  std::vector<std::unique_ptr<DTIPathway>> read;
  // The points are transformed only in the near-zero case. Otherwise a null transform is passed,
  // although db already holds the file's matrix.
  if (!readRecords(in, N, recordsEnd, *db, nearZero ? db->_xform : nullptr, false, fileAlgorithms(h), read))
    return false;
  for (auto& p : read) {
    // The model is requested while the list still owns the pathway; addPathway then receives the
    // bare pointer and the ownership with it.
    if (buildRapid) p->getRAPIDModel();
    db->addPathway(p.release());
  }
  std::cerr << "Finished loading pathways.\n";
  return true;
}

// ---------------------------------------------------------------- small helpers

bool DTIPathwayIO::writeStatHeader(const DTIPathwayStatisticHeader& h, std::ostream& os) {
  // The header is serialized into a buffer of fixed size first, so the bytes written do not depend
  // on how the compiler lays out the class.
  unsigned char rec[statBytes];
  h.serialize(rec);
  os.write(reinterpret_cast<const char*>(rec), statBytes);
  return static_cast<bool>(os);
}

bool DTIPathwayIO::writeAlgoHeader(const DTIPathwayAlgorithmHeader& h, std::ostream& os) {
  unsigned char rec[algoBytes];
  h.serialize(rec);
  os.write(reinterpret_cast<const char*>(rec), algoBytes);
  return static_cast<bool>(os);
}

bool DTIPathwayIO::readStatHeader(DTIPathwayStatisticHeader& h, std::istream& is) {
  unsigned char rec[statBytes];
  is.read(reinterpret_cast<char*>(rec), statBytes);
  // gcount shows a short read, and h is changed only after a full record has arrived.
  if (static_cast<std::size_t>(is.gcount()) != statBytes) return false;
  h.deserialize(rec);
  return true;
}

bool DTIPathwayIO::readAlgoHeader(DTIPathwayAlgorithmHeader& h, std::istream& is) {
  unsigned char rec[algoBytes];
  is.read(reinterpret_cast<char*>(rec), algoBytes);
  // As for statistic headers, a truncated record leaves h as it was and gives false.
  if (static_cast<std::size_t>(is.gcount()) != algoBytes) return false;
  h.deserialize(rec);
  return true;
}

// Reads from the stream's current position to its end into memory, so that the result can be
// positioned freely. Null is returned for a stream that is closed or already failed, and also when
// there is nothing left to read.
std::unique_ptr<std::istringstream> DTIPathwayIO::FileToString(std::ifstream& is) {
  if (!is.is_open() || !is) return nullptr;
  std::ostringstream all;
  all << is.rdbuf();
  std::string bytes = all.str();
  if (bytes.empty()) return nullptr;
  return std::make_unique<std::istringstream>(std::move(bytes), std::ios::in | std::ios::binary);
}
