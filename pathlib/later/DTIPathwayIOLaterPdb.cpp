// The .pdb file of the later revision: the version-3 column layout, the reader
// of versions 2 and 3, and the version-3 append (merge and rewrite).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>

#include <unistd.h>

#include "AtomicFileWriter.h"
#include "ByteOrder.h"
#include "DTIPathwayIOLater.h"
#include "DTIPdbCodec.h"
#include "DTIPointCodec.h"
#include "DTIStreamInput.h"

namespace {

using kelvane::loadLE;
using kelvane::storeLE;

// Reads and writes move data in pieces of about this size.
constexpr std::size_t pieceBytes = 1u << 20;

using HeaderPart = DTIPdbCodec::Header;

void reportCorrupt(const std::string& why) { DTIPdbCodec::reportCorrupt(why); }

// a * b + c without overflow; false when the result does not fit.
bool mulAdd(std::uint64_t a, std::uint64_t b, std::uint64_t& acc) {
  // acc is both the addend and the result, so calls can be chained to build a sum. After a failed
  // addition it holds the wrapped value and must not be used.
  std::uint64_t prod = 0;
  if (__builtin_mul_overflow(a, b, &prod)) return false;
  return !__builtin_add_overflow(acc, prod, &acc);
}

// The whole-file reader of the library, reading ahead.
class StreamSource : public DTIStreamInput {
 public:
  explicit StreamSource(std::istream& is) : DTIStreamInput(is, true) {}
};

// Values stored into a fixed piece of memory that is written out whenever it
// is full; the sink is an ostream or an atomically replaced file.
class PieceWriter {
 public:
  // Each constructor sets one of the two sinks and leaves the other null; flush chooses by _os. No
  // destructor writes the remainder, so the owner has to call flush at the end.
  explicit PieceWriter(std::ostream& os) : _os(&os), _bytes(pieceBytes) {}
  explicit PieceWriter(kelvane::AtomicFileWriter& out) : _file(&out), _bytes(pieceBytes) {}

  // A value is stored whole: when it does not fit in the rest of the piece, the piece is written
  // out first. The result of that flush is not looked at here because a failure is kept in _ok.
  template <typename T>
  void put(T v) {
    if (_used + sizeof(T) > _bytes.size()) flush();
    storeLE<T>(_bytes.data() + _used, v);
    _used += sizeof(T);
  }
  // count doubles, value i being valueAt(i), stored a piece at a time.
  template <typename F>
  void putDoubles(std::size_t count, F valueAt) {
    std::size_t i = 0;
    while (i < count) {
      // Doubles are not split across pieces. After one 4-byte count, 131071 doubles fit in the
      // 1048576 bytes; the 4 bytes left over are too few, so the piece is written before the next
      // double.
      if (_bytes.size() - _used < 8) flush();
      const std::size_t k = std::min(count - i, (_bytes.size() - _used) / 8);
      unsigned char* dst = _bytes.data() + _used;
      for (std::size_t j = 0; j < k; ++j, dst += 8) storeLE<double>(dst, valueAt(i + j));
      _used += 8 * k;
      i += k;
    }
  }
  void putBytes(const unsigned char* p, std::size_t n) {
    // Raw bytes may be split at any place, so a piece is filled to its last byte before it is
    // written.
    while (n > 0) {
      if (_used == _bytes.size()) flush();
      const std::size_t k = std::min(n, _bytes.size() - _used);
      std::memcpy(_bytes.data() + _used, p, k);
      _used += k;
      p += k;
      n -= k;
    }
  }
  // Copies n bytes of the source at its position.
  bool copyFrom(StreamSource& in, std::uint64_t n) {
    // False means that the source ended early; bytes copied before that stay in the writer. A
    // failed write does not show here, only in the result of flush.
    while (n > 0) {
      const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, pieceBytes));
      const unsigned char* p = in.take(k);
      if (!p) return false;
      putBytes(p, k);
      n -= k;
    }
    return true;
  }
  bool flush() {
    // After one failure nothing more is written, but _used is still reset, so callers can go on
    // storing values without running past the buffer. They learn of the failure from the last
    // flush.
    if (_ok && _used > 0) {
      if (_os) {
        _os->write(reinterpret_cast<const char*>(_bytes.data()), static_cast<std::streamsize>(_used));
        _ok = static_cast<bool>(*_os);
      } else {
        _ok = _file->write(_bytes.data(), _used);
      }
    }
    _used = 0;
    return _ok;
  }

 private:
  std::ostream* _os = nullptr;
  kelvane::AtomicFileWriter* _file = nullptr;
  std::vector<unsigned char> _bytes;
  std::size_t _used = 0;
  bool _ok = true;
};

// The numbers returned are positions in headers, used below as statistic indices. Their order is
// also the order of the per-point blocks in a version-3 body.
std::vector<int> perPointStats(const std::vector<DTIPathwayStatisticHeader*>& headers) {
  return DTIPdbCodec::perPointStats(headers);
}

// True when both lists describe the same per-point layout.
bool samePerPointStats(const std::vector<DTIPathwayStatisticHeader*>& a,
                       const std::vector<DTIPathwayStatisticHeader*>& b) {
  // Equal index lists do not prove equal numbers of statistics, so the callers compare those
  // separately first.
  return perPointStats(a) == perPointStats(b);
}

// "Loaded" and five blanks, then every tenth percentage overwriting the last
// four of them, then a newline.
class LoadedProgress {
 public:
  // The closing newline comes from the destructor, so the progress line is also ended when a
  // reader returns early with an error.
  explicit LoadedProgress(std::int64_t total) : _total(total) { std::cerr << "Loaded     "; }
  ~LoadedProgress() { std::cerr << "\n"; }
  void at(std::int64_t k) {
    // One pathway has no percentage: it would divide by zero.
    if (_total < 2) return;
    // Dividing by _total - 1 lets the last pathway reach 100. With 11 pathways, k = 1 gives 10 and
    // prints the first step, and k = 10 gives 100.
    const int q = static_cast<int>(static_cast<float>(k) * 100.0f / static_cast<float>(_total - 1));
    if (q < _step) return;
    char text[32];
    std::snprintf(text, sizeof text, "\b\b\b\b%3d%%", q);
    std::cerr << text;
    // One step per printed value, even when q has jumped further: with 3 pathways, k = 1 prints
    // 50% and moves the step from 10 only to 20.
    _step += 10;
  }

 private:
  std::int64_t _total;
  int _step = 10;
};

// The sizes of a version-3 body, read from its counts and checked against
// the bytes of the file.
struct Ver3Layout {
  std::int32_t N = 0;
  std::vector<std::int32_t> counts;
  std::uint64_t T = 0;          // points in all
  std::uint64_t dataBytes = 0;  // everything after the counts
};

// Leaves the source just after the point counts, where the points begin. Both the loader and the
// append depend on that position.
bool readVer3Layout(StreamSource& in, std::size_t numStats, std::size_t numPerPoint, Ver3Layout& l,
                    std::string& err) {
  // Each pathway needs at least the 4 bytes of its point count, which bounds N before the vectors
  // are sized by it. The sign is tested before the cast, which would make a negative count look
  // huge.
  if (!in.get(l.N) || l.N < 0 || static_cast<std::uint64_t>(l.N) > in.remaining() / 4) {
    err = "the pathway count " + std::to_string(l.N) + " does not fit in the file";
    return false;
  }
  l.counts.resize(static_cast<std::size_t>(l.N));
  std::vector<unsigned char> raw(4u * static_cast<std::size_t>(l.N));
  if (!in.read(raw.data(), raw.size())) {
    err = "the file ends inside the point counts";
    return false;
  }
  // A point takes 24 bytes, three doubles. Testing the sum after each addition keeps T small
  // enough that it cannot wrap and that the products 24 * T and 8 * T stay in range.
  const std::uint64_t maxPoints = in.remaining() / 24;
  l.T = 0;
  for (std::int32_t k = 0; k < l.N; ++k) {
    l.counts[k] = loadLE<std::int32_t>(raw.data() + 4 * k);
    if (l.counts[k] < 0) {
      err = "pathway " + std::to_string(k) + " has the point count " + std::to_string(l.counts[k]);
      return false;
    }
    l.T += static_cast<std::uint64_t>(l.counts[k]);
    if (l.T > maxPoints) {
      err = "the point counts need more points than the file holds";
      return false;
    }
  }
  // Adds up the points, the statistic blocks and the per-point blocks. With counts 3 and 4 (T =
  // 7), two statistics and one of them per point, that is 168 + 32 + 56 = 256 bytes.
  std::uint64_t need = 0;
  if (!mulAdd(24, l.T, need) || !mulAdd(8u * static_cast<std::uint64_t>(l.N), numStats, need) ||
      !mulAdd(8u * l.T, numPerPoint, need) || need > in.remaining()) {
    err = "the file ends before the last of its " + std::to_string(l.N) + " pathways";
    return false;
  }
  // Bytes beyond the needed ones are accepted here; the callers compare dataBytes with what
  // remains and refuse a difference in their own words.
  l.dataBytes = need;
  return true;
}

// Reads a version-3 body at the source's position into new pathways,
// numbered 0, 1, ... in file order. headers give the statistics and their
// per-point layout; xform places the points.
bool readVer3Body(StreamSource& in, const std::vector<DTIPathwayStatisticHeader*>& headers, const double* xform,
                  std::vector<std::unique_ptr<DTIPathway>>& out, std::string& err) {
  const std::vector<int> perPoint = perPointStats(headers);
  const int S = static_cast<int>(headers.size());
  Ver3Layout l;
  if (!readVer3Layout(in, headers.size(), perPoint.size(), l, err)) return false;
  // The counts place every later block: they must account for every byte.
  if (l.dataBytes != in.remaining()) {
    err = "the point counts of its " + std::to_string(l.N) + " pathways describe " + std::to_string(l.dataBytes) +
          " bytes after them, the file holds " + std::to_string(in.remaining());
    return false;
  }

  // Pathways are gathered here and moved to out only at the very end, so an error return frees
  // them and leaves out as it was.
  std::vector<std::unique_ptr<DTIPathway>> read;
  read.reserve(static_cast<std::size_t>(l.N));
  // The counts are known before the first point is read, so the room for all points and per-point
  // values can be sized at once and dealt out pathway by pathway.
  DTIPathwayRecordCodec::Blocks blocks(l.T, perPoint.size());
  {
    // The enclosing block ends the progress line once the points are read, before the statistics
    // are.
    LoadedProgress progress(l.N);
    for (std::int32_t k = 0; k < l.N; ++k) {
      progress.at(k);
      auto p = std::make_unique<DTIPathway>(0);
      // The version-3 layout stores no seed index, so each pathway gets the same one.
      p->setSeedPointIndex(1);
      DTIPathway::PointList& pts = p->points();
      const std::size_t n = static_cast<std::size_t>(l.counts[k]);
      pts.reserveFrom(blocks.points, n);
      while (pts.size() < n) {
        // At most 43690 points are taken at a time, so a long pathway is read in several turns
        // without asking the source for more than a piece.
        const std::size_t m = std::min(n - pts.size(), pieceBytes / 24);
        const unsigned char* src = in.take(24 * m);
        if (!src) {
          err = "the file ends inside the points";
          return false;
        }
        if (!DTIPointCodec::appendFromDoublesLE(src, m, xform, pts)) {
          // This counts on the m points having been appended even though the call reports failure:
          // the new ones begin m before the end, and first makes the reported index relative to
          // the whole pathway.
          const std::size_t first = pts.size() - m;
          err = "pathway " + std::to_string(k) + ": point " +
                std::to_string(first + DTIPointCodec::firstNonFinite(pts.data() + first, m)) +
                " has a coordinate that is not finite";
          return false;
        }
      }
      p->initializePathStatistics(S, &headers, true);
      // The per-point values, read below, get their room in the block; the
      // read writes every one of them.
      for (int s : perPoint) p->pointStatisticList(s).assignForWritingFrom(blocks.values, n);
      p->setPathwayID(k);
      p->getRAPIDModel();
      read.push_back(std::move(p));
    }
  }
  // Each statistic as one block of N values, then each per-point statistic
  // as one block of T values.
  for (int s = 0; s < S; ++s) {
    // Value k of the block belongs to pathway k, so this pass needs all the pathways to exist
    // already. Up to 131072 values are taken per turn.
    std::int32_t k = 0;
    while (k < l.N) {
      const std::int32_t m = static_cast<std::int32_t>(std::min<std::int64_t>(l.N - k, pieceBytes / 8));
      const unsigned char* src = in.take(8u * static_cast<std::size_t>(m));
      if (!src) {
        err = "the file ends inside the statistics";
        return false;
      }
      for (std::int32_t j = 0; j < m; ++j) read[k + j]->setPathStatistic(s, loadLE<double>(src + 8 * j));
      k += m;
    }
  }
  // A per-point block holds the values of pathway 0, then those of pathway 1, and so on, with no
  // separators. The list sizes set from the point counts above decide where each pathway's share
  // ends; a pathway without points takes no bytes.
  for (int s : perPoint) {
    for (std::int32_t k = 0; k < l.N; ++k) {
      DTIPathway::ValueList& list = read[k]->pointStatisticList(s);
      std::size_t done = 0;
      while (done < list.size()) {
        const std::size_t m = std::min(list.size() - done, pieceBytes / 8);
        const unsigned char* src = in.take(8 * m);
        if (!src) {
          err = "the file ends inside the per-point statistics";
          return false;
        }
        DTIPointCodec::fromDoublesLE(src, m, list.data() + done);
        done += m;
      }
    }
  }
  // Reached only when every block has been read in full.
  out = std::move(read);
  return true;
}

// Reads a version-2 body whose count is at offset h of the source: each
// record as DTIPathwayIO::loadPathwayPDB reads it, with layout's headers and
// transform, ending before the offset table.
bool readVer2Body(StreamSource& in, std::uint64_t h, const DTIPathwayDatabase& layout, bool applyXform,
                  std::vector<std::unique_ptr<DTIPathway>>& out, std::string& err) {
  std::int32_t N = 0;
  if (!in.seek(h) || !in.get(N)) {
    err = "the file is too short for the pathway count";
    return false;
  }
  // The smallest record is 16 bytes plus 8 per statistic, and each pathway also has an 8-byte
  // entry in the offset table. With 5 statistics that is 56 + 8 = 64 bytes, so 640 remaining bytes
  // admit at most 10 pathways.
  const std::uint64_t minRecord = 16u + 8u * static_cast<std::uint64_t>(layout.getNumPathStatistics());
  if (N < 0 || static_cast<std::uint64_t>(N) > in.remaining() / (minRecord + 8u)) {
    err = "the pathway count " + std::to_string(N) + " does not fit in the file";
    return false;
  }
  // The offset table fills the last 8 * N bytes of the file. In a file of 1000 bytes with 10
  // pathways, the records must end by offset 920.
  const std::uint64_t recordsEnd = in.size() - 8u * static_cast<std::uint64_t>(N);
  const std::vector<int> perPoint = perPointStats(*layout.getStatisticHeaders());
  // Collects the size of each record as it is read, for the comparison with the offset table after
  // the loop.
  DTIPathwayIO::RecordSizes sizes(in.pos(), layout.getNumPathStatistics(), perPoint.size());
  double xform[16];
  layout.getTransformMatrix(xform);
  std::vector<std::unique_ptr<DTIPathway>> read;
  read.reserve(static_cast<std::size_t>(N));
  // Version 2 keeps the point counts inside the records, so the total is not known yet. The room
  // is sized from an upper bound worked out from the bytes between here and the offset table.
  DTIPathwayRecordCodec::Blocks blocks(
      DTIPathwayRecordCodec::pointsAtMost(recordsEnd - in.pos(), static_cast<std::uint64_t>(N),
                                          layout.getNumPathStatistics(), perPoint.size()),
      perPoint.size(), static_cast<std::uint64_t>(N) * static_cast<std::uint64_t>(layout.getNumPathStatistics()));
  LoadedProgress progress(N);
  for (std::int32_t k = 0; k < N; ++k) {
    progress.at(k);
    std::string why;
    const std::uint64_t at = in.pos();
    // A null transform is passed when applyXform is false. recordsEnd keeps a record from being
    // read into the offset table.
    std::unique_ptr<DTIPathway> p =
        DTIPathwayIO::readPdbRecord(in, recordsEnd, layout, perPoint, applyXform ? xform : nullptr, why, &blocks);
    if (!p) {
      // The exact reason is reported here, and err gets a broader one that the caller reports as
      // well, so an unreadable record gives two messages.
      reportCorrupt("pathway " + std::to_string(k) + ": " + why);
      err = "pathway " + std::to_string(k) + " is unreadable or runs into the offset table";
      return false;
    }
    sizes.add(p->getNumPoints(), in.pos() - at);
    p->setPathwayID(k);
    p->getRAPIDModel();
    read.push_back(std::move(p));
  }
  // The table can be checked only after the last record, when all sizes are known. A mismatch
  // discards the pathways read.
  if (!DTIPathwayIO::offsetTableMatches(in, read, sizes, recordsEnd, err)) return false;
  out = std::move(read);
  return true;
}

// A database used only to describe a layout: copies of the statistic
// headers, as many algorithm headers as the file has and the transform.
std::unique_ptr<DTIPathwayDatabase> layoutDatabase(const std::vector<DTIPathwayStatisticHeader*>& headers,
                                                   int numAlgorithms, const double* xform) {
  // The new database takes ownership of what is added to it, so the headers are copied and the
  // caller's stay with their owner. The algorithm headers are blank: only their number comes from
  // the caller.
  auto db = std::make_unique<DTIPathwayDatabase>();
  for (const DTIPathwayStatisticHeader* h : headers) db->addStatisticHeader(new DTIPathwayStatisticHeader(*h));
  for (int a = 0; a < numAlgorithms; ++a) db->addAlgorithmHeader(new DTIPathwayAlgorithmHeader());
  db->setTransformMatrix(xform);
  return db;
}

// The body columns of the given pathways: point counts, points, one
// statistic's block, one per-point statistic's block. Used for whole files
// and for the pathways a merge adds.
// The header part: H, transform, statistic headers, algorithm headers, version.
void putHeaderPart(PieceWriter& w, const DTIPathwayDatabase& db, const double* xform, int version) {
  // The header is encoded in memory first and then goes through the same writer as the body, which
  // keeps the two in order.
  std::vector<unsigned char> bytes;
  DTIPdbCodec::encodeHeader(db, xform, version, bytes);
  w.putBytes(bytes.data(), bytes.size());
}

// This and the three functions below must be given the same pathways in the same order, because a
// reader assigns the values to pathways by position alone.
void putCounts(PieceWriter& w, const std::vector<DTIPathway*>& paths) {
  for (const DTIPathway* p : paths) w.put<std::int32_t>(p->getNumPoints());
}
void putPoints(PieceWriter& w, const std::vector<DTIPathway*>& paths) {
  for (const DTIPathway* p : paths) {
    const auto& pts = p->points();
    // Value i is coordinate i % 3 of point i / 3: i = 7 is the y of point 2. The coordinates are
    // widened to double for the file.
    w.putDoubles(3 * pts.size(),
                 [&pts](std::size_t i) { return static_cast<double>(pts[i / 3][static_cast<int>(i % 3)]); });
  }
}
void putStatistic(PieceWriter& w, const std::vector<DTIPathway*>& paths, int s) {
  w.putDoubles(paths.size(), [&paths, s](std::size_t k) { return paths[k]->getPathStatistic(s); });
}
// One value per point; a list shorter than the pathway gives 0 for the rest.
void putPointStatistic(PieceWriter& w, const std::vector<DTIPathway*>& paths, int s) {
  for (const DTIPathway* p : paths) {
    const std::size_t n = static_cast<std::size_t>(p->getNumPoints());
    // Exactly n values are written whatever the list holds: a longer list is cut, and an empty one
    // is not asked for its data. Otherwise the block would not match the point counts, and every
    // later value would be read from the wrong place.
    const std::size_t held = static_cast<std::size_t>(p->getNumPointStatisticValues(s));
    const double* values = held > 0 ? p->pointStatisticList(s).data() : nullptr;
    w.putDoubles(n, [values, held](std::size_t j) { return j < held ? values[j] : 0.0; });
  }
}

}  // namespace

// ---------------------------------------------------------------- writing

bool DTIPathwayIOLater::saveDatabasePDB(DTIPathwayDatabase* db, std::ostream& os, double* acpc,
                                        DTIPathwaySelection* sel) {
  double xform[16];
  std::vector<DTIPathway*> chosen;
  // The transform and the list of pathways are settled before the writer exists, so a refusal
  // leaves the stream untouched.
  if (!db || !DTIPdbCodec::startWriting(*db, acpc, sel, xform, chosen)) return false;
  PieceWriter w(os);
  putHeaderPart(w, *db, xform, pdbVersion3);
  // The count is that of the chosen pathways, not of the database's slots. The order from here on
  // (counts, points, statistics, per-point statistics) is the one readVer3Body expects.
  w.put<std::int32_t>(static_cast<std::int32_t>(chosen.size()));
  putCounts(w, chosen);
  putPoints(w, chosen);
  for (int s = 0; s < db->getNumPathStatistics(); ++s) putStatistic(w, chosen, s);
  for (int s : perPointStats(*db->getStatisticHeaders())) putPointStatistic(w, chosen, s);
  // Writes the last, partly filled piece and also returns any failure of an earlier one.
  return w.flush();
}

bool DTIPathwayIOLater::appendDatabaseFile(DTIPathwayDatabase* db, const char* path, DTIPathwaySelection* sel) {
  if (!db || !path) return false;
  std::ifstream f(path, std::ios::binary);
  // The old file stays open as the source for the whole merge, while the new content goes to the
  // atomic writer.
  StreamSource in(f);
  if (!f || !in.open() || in.size() == 0) {
    std::cerr << "Can't open input file \"" << path << "\"\n";
    return false;
  }
  auto refuse = [&](const std::string& why) {
    std::cerr << "Cannot append to file \"" << path << "\": " << why << "\n";
    return false;
  };
  HeaderPart h;
  std::string err;
  if (!DTIPdbCodec::readHeader(in, h, err)) return refuse(err);
  if (h.version == pdbVersion) {
    // Closed first, because the version-2 append opens the same path itself and changes the file
    // in place.
    f.close();
    return DTIPathwayIO::appendDatabaseFile(db, path, sel);
  }
  if (h.version != pdbVersion3) return refuse("it is neither a version-2 nor a version-3 pathway database");
  // These pointers refer to headers held by h, which therefore has to outlive them.
  const std::vector<DTIPathwayStatisticHeader*> fileStats = h.statPointers();
  // The merge puts the database's values behind the file's in each column, so both must have the
  // same number of columns and the same per-point ones.
  if (static_cast<int>(fileStats.size()) != db->getNumPathStatistics())
    return refuse("it holds " + std::to_string(fileStats.size()) + " statistics per pathway, the database " +
                  std::to_string(db->getNumPathStatistics()));
  if (!samePerPointStats(fileStats, *db->getStatisticHeaders()))
    return refuse("its statistics are measured per point where the database's are not, or the other way round");
  std::vector<DTIPathway*> chosen;
  if (!DTIPdbCodec::writtenPathways(*db, sel, chosen)) return false;
  if (chosen.empty()) {
    std::cerr << "Cannot append to file due to reading error or trying to append empty database.\n";
    return false;
  }
  const std::vector<int> perPoint = perPointStats(fileStats);
  Ver3Layout l;
  if (!readVer3Layout(in, fileStats.size(), perPoint.size(), l, err)) return refuse(err);
  // Bytes after the last block are not ours to drop.
  if (l.dataBytes != in.remaining())
    return refuse("it holds " + std::to_string(in.remaining() - l.dataBytes) + " bytes after its last pathway");
  // The merged count is stored as a 32-bit signed integer. Subtracting l.N from the limit avoids
  // the overflow that adding the two counts could cause.
  if (chosen.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - l.N))
    return refuse("too many pathways for one file");
  // Only the counts have been read so far, so this is the start of the points.
  const std::uint64_t bodyAt = in.pos();  // the old points

  // The old file stays as it is until the merged one is complete.
  kelvane::AtomicFileWriter out(path);
  if (!out.ok()) return refuse(out.error());
  PieceWriter w(out);
  // The first H bytes are copied unchanged, so the merged file keeps its own transform and
  // headers, not the database's. The copy stops before the pathway count, which is written anew
  // next.
  bool ok = in.seek(in.start()) && w.copyFrom(in, static_cast<std::uint64_t>(h.H));
  w.put<std::int32_t>(l.N + static_cast<std::int32_t>(chosen.size()));
  // The old counts come from memory, since the source is now back at the end of the header.
  for (std::int32_t n : l.counts) w.put<std::int32_t>(n);
  putCounts(w, chosen);
  // After this seek the source is read straight through, one old block at a time, each followed by
  // the new pathways' part. Adding 3 pathways to a file of 2 gives columns of 2 old and then 3 new
  // values.
  ok = ok && in.seek(bodyAt) && w.copyFrom(in, 24u * l.T);
  putPoints(w, chosen);
  for (int s = 0; ok && s < db->getNumPathStatistics(); ++s) {
    ok = w.copyFrom(in, 8u * static_cast<std::uint64_t>(l.N));
    putStatistic(w, chosen, s);
  }
  // As for the statistics above, but the old part of a block has one value per old point, 8 * T
  // bytes in all.
  for (std::size_t i = 0; ok && i < perPoint.size(); ++i) {
    ok = w.copyFrom(in, 8u * l.T);
    putPointStatistic(w, chosen, perPoint[i]);
  }
  // Returning before commit leaves the old file in place, whatever has already gone to the writer.
  if (!ok) return refuse("it could not be read to its end");
  // The flush has to come first: the last piece is still in memory, and a commit without it would
  // put a shortened file in place of the old one.
  if (!w.flush() || !out.commit())
    return refuse(out.error().empty() ? "the merged file could not be written" : out.error());
  return true;
}

bool DTIPathwayIOLater::saveDatabaseAny(DTIPathwayDatabase* db, bool first, std::string path, double* acpc,
                                        DTIPathwaySelection* sel, bool) {
  // The base class chooses the format and calls back one of these two writers, so the choice by
  // name is made in one place for both revisions.
  return saveDatabaseAnyWith(&DTIPathwayIOLater::saveDatabasePDB, &DTIPathwayIOLater::saveDatabaseBFLOAT, db, first,
                             path, acpc, sel);
}

// ---------------------------------------------------------------- reading

int DTIPathwayIOLater::pdbFileVersion(const std::string& path, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  StreamSource in(f);
  if (!f || !in.open()) {
    error = "it cannot be opened for reading";
    return -1;
  }
  HeaderPart h;
  // Only the header part is read, so a version is returned even if the body behind it is damaged.
  // Versions other than 2 and 3 are returned as they are.
  if (!DTIPdbCodec::readHeader(in, h, error)) return -1;
  return h.version;
}

DTIPathwayDatabase* DTIPathwayIOLater::loadAndAppendDatabasePDB(std::istream& is, DTIPathwayDatabase* db, bool,
                                                                double* acpc, double* voxel, LoadResult* result) {
  LoadResult unusedResult;
  LoadResult& res = result ? *result : unusedResult;
  // Set first, so the early returns with null need not set it; the other outcomes overwrite it.
  res = LoadResult::Corrupt;
  double zero[3] = {0, 0, 0};
  // offset refers to the caller's array when there is one, so the half voxel added below stays
  // there even if the load fails, and passing the same array again adds it again. A voxel size of
  // 2 raises acpc by 1.
  double* offset = acpc ? acpc : zero;
  if (voxel)
    for (int a = 0; a < 3; ++a) offset[a] += voxel[a] / 2;

  StreamSource in(is);
  if (!in.open()) {
    reportCorrupt("the stream cannot be read or positioned");
    return nullptr;
  }
  HeaderPart h;
  std::string err;
  if (!DTIPdbCodec::readHeader(in, h, err)) {
    reportCorrupt(err);
    return nullptr;
  }
  double xform[16];
  std::memcpy(xform, h.xform, sizeof xform);
  // Elements 3, 7 and 11 are the translation of the row-major 4x4 matrix. h.xform itself is left
  // as read.
  xform[3] += offset[0];
  xform[7] += offset[1];
  xform[11] += offset[2];
  // A database given keeps the voxel size and transform of the last file
  // whose header could be read, also when nothing of it is added.
  auto takeGeometry = [&](DTIPathwayDatabase& target) {
    if (voxel) target.setVoxelSize(voxel);
    target.setTransformMatrix(xform);
  };

  const std::vector<DTIPathwayStatisticHeader*> fileStats = h.statPointers();
  if (db) {
    // The statistics are compared before the version is looked at, so a file that differs in both
    // is reported as StatisticsDiffer.
    if (static_cast<int>(fileStats.size()) != db->getNumPathStatistics()) {
      takeGeometry(*db);
      std::cout << "The number of statistics should match in the old and new fibers. Cancelling\n";
      res = LoadResult::StatisticsDiffer;
      return db;
    }
    if (!samePerPointStats(fileStats, *db->getStatisticHeaders())) {
      takeGeometry(*db);
      std::cout << "The statistics measured per point should match in the old and new fibers. Cancelling\n";
      res = LoadResult::StatisticsDiffer;
      return db;
    }
  } else if (!h.usualAlgorithms) {
    // Only a new database takes its algorithm headers from the file; one that was passed in keeps
    // its own, so no warning is needed for it.
    DTIPdbCodec::warnUnusualAlgorithms();
  }
  if (h.version != pdbVersion && h.version != pdbVersion3) {
    std::cerr << "version number must be at least 2!\n";
    res = LoadResult::OtherVersion;
    if (!db) return nullptr;
    takeGeometry(*db);
    return db;
  }

  // The file's layout is read with the file's own headers (the same per-point
  // layout as db's, checked above); all of it is read before db changes.
  std::vector<std::unique_ptr<DTIPathway>> read;
  bool ok;
  if (h.version == pdbVersion3) {
    // The source is already just after the version word, where the version-3 body starts. The
    // version-2 reader seeks to its count itself. With db given, its own headers describe the
    // statistics.
    ok = readVer3Body(in, db ? *db->getStatisticHeaders() : fileStats, xform, read, err);
  } else {
    const int numAlgorithms = h.usualAlgorithms ? static_cast<int>(h.algos.size()) : 3;
    const std::unique_ptr<DTIPathwayDatabase> layout =
        layoutDatabase(db ? *db->getStatisticHeaders() : fileStats, numAlgorithms, xform);
    ok = readVer2Body(in, static_cast<std::uint64_t>(h.H), *layout, true, read, err);
  }
  // This return comes before takeGeometry, so a damaged body leaves the voxel size and transform
  // of db alone as well as its pathways.
  if (!ok) {
    reportCorrupt(err);
    return nullptr;
  }

  // Owns a new database until everything has been added. When db was passed in, it stays empty and
  // the release at the end does nothing.
  std::unique_ptr<DTIPathwayDatabase> created;
  DTIPathwayDatabase* target = db;
  if (!target) {
    created = std::make_unique<DTIPathwayDatabase>();
    target = created.get();
    // The header objects themselves move to the new database, so fileStats still points at live
    // headers, but the entries of h.stats are null from here on.
    for (auto& s : h.stats) target->addStatisticHeader(s.release());
    if (h.usualAlgorithms) {
      for (auto& a : h.algos) target->addAlgorithmHeader(a.release());
    } else {
      DTIPdbCodec::addDefaultAlgorithms(*target);
    }
  }
  takeGeometry(*target);
  // Room for the old and the new pathways is made before the first one is handed over.
  target->reservePathways(static_cast<std::size_t>(target->getNumFibers()) + read.size() + 10);
  for (auto& p : read) target->addPathway(p.release());
  // Comes after the last addPathway, so that the ranges can take in the new pathways as well as
  // the old.
  DTIPdbCodec::setThresholdsFromRanges(*target);
  std::cerr << "Finished loading pathways.\n";
  res = LoadResult::Loaded;
  created.release();
  return target;
}

bool DTIPathwayIOLater::loadDatabasePDB2Ver3(std::istream& is, DTIPathwayDatabase* db, bool) {
  if (!db) return false;
  StreamSource in(is);
  if (!in.open()) {
    reportCorrupt("the stream cannot be read or positioned");
    return false;
  }
  double xform[16];
  db->getTransformMatrix(xform);
  std::vector<std::unique_ptr<DTIPathway>> read;
  std::string err;
  // The body must account for every byte up to the end of the stream, so nothing may follow it.
  // Unlike loadAndAppendDatabasePDB, this call sets neither the transform nor the thresholds.
  if (!readVer3Body(in, *db->getStatisticHeaders(), xform, read, err)) {
    reportCorrupt(err);
    return false;
  }
  db->reservePathways(static_cast<std::size_t>(db->getNumFibers()) + read.size());
  for (auto& p : read) db->addPathway(p.release());
  return true;
}

bool DTIPathwayIOLater::loadDatabasePDB2Ver2(std::istream& is, DTIPathwayDatabase* db, bool applyXform,
                                             unsigned int h) {
  if (!db) return false;
  double xform[16];
  db->getTransformMatrix(xform);
  // The record reader takes its layout from a database, so it gets a separate one with copies of
  // db's headers, and db itself is not touched while reading.
  const std::unique_ptr<DTIPathwayDatabase> layout =
      layoutDatabase(*db->getStatisticHeaders(), db->getNumAlgorithms(), xform);
  std::vector<std::unique_ptr<DTIPathway>> read;
  std::string err;
  StreamSource in(is);
  if (!in.open()) {
    reportCorrupt("the stream cannot be read or positioned");
    return false;
  }
  // h is the offset of the pathway count, and the reader seeks there itself, so the position of
  // the stream on entry does not decide where reading starts.
  if (!readVer2Body(in, h, *layout, applyXform, read, err)) {
    reportCorrupt(err);
    return false;
  }
  // Reached only when all records and the offset table have passed, so db gains either every
  // pathway of the file or none.
  db->reservePathways(static_cast<std::size_t>(db->getNumFibers()) + read.size() + 10);
  for (auto& p : read) db->addPathway(p.release());
  return true;
}
