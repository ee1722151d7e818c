// Float pathway streams: records of big-endian 32-bit floats, one after the
// other with no file header (.Bfloat, the compressed .SBfloat, and the Camino
// layout for reading).
#include <cmath>
#include <iostream>

#include "ByteOrder.h"
#include "DTIFloatRecordReader.h"
#include "DTIPathwayIO.h"
#include "ProgressBar.h"

namespace {

using Layout = DTIFloatRecordReader::Layout;

// Turns pathways into records of a float stream and back. The compression and Camino flags are
// reduced here to one record layout, which the readers hand to a DTIFloatRecordReader that fills a
// pathway's point list directly. Saving a database writes its chosen pathways one record at a
// time. Loading repeats single-record reads until the stream ends, the requested count is reached
// or a record proves corrupt.
Layout layoutOf(bool compressed, bool camino) {
  if (camino) return compressed ? Layout::FirstWordOnly : Layout::Camino;  // no reader for that combination
  return compressed ? Layout::Compressed : Layout::Default;
}

}  // namespace

bool DTIPathwayIO::savePathwayBFLOAT(DTIPathway* p, std::ostream& os, bool compressed) {
  if (!p) return false;
  const int n = p->getNumPoints();
  if (static_cast<std::uint32_t>(n) > maxStreamCount) {
    std::cerr << "Cannot write a pathway of " << n << " points to a float stream.\n";
    return false;
  }
  const int s = compressed ? 0 : p->getNumPathStatistics();
  std::unique_ptr<DTIPathway> ctrl;
  if (compressed) {
    // The negative error bound leaves the ratio to decide: 200 points give about 20 control
    // points.
    ctrl.reset(CompressPathway(p, 0.1f, -1.0f));
    if (!ctrl) return false;
  }
  const auto& pts = compressed ? ctrl->points() : p->points();
  // For 50 points and 2 statistics a plain record takes 2 + 2 + 150 = 154 words, or 616 bytes. A
  // compressed one has a third count word, no statistics, and control points in place of the
  // points.
  const std::size_t words = (compressed ? 3 : 2) + static_cast<std::size_t>(s) + 3 * pts.size();
  // Kept per thread between calls so that its capacity is reused; the resize sets the exact record
  // length written below.
  thread_local std::vector<unsigned char> bytes;
  bytes.resize(4 * words);
  unsigned char* dst = bytes.data();
  auto put = [&dst](float v) {
    kelvane::storeBE<float>(dst, v);
    dst += 4;
  };
  put(static_cast<float>(s));
  // The full point count goes out even when compressed, because the control points alone do not
  // tell how many points to expand to.
  put(static_cast<float>(n));
  if (compressed) put(static_cast<float>(pts.size()));
  for (int i = 0; i < s; ++i) put(static_cast<float>(p->getPathStatistic(i)));
  for (const Vector3<float>& v : pts) {
    put(v.x);
    put(v.y);
    put(v.z);
  }
  os.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(os);
}

bool DTIPathwayIO::saveDatabaseBFLOAT(DTIPathwayDatabase* db, std::ostream& os, DTIPathwaySelection* sel,
                                      bool compressed, bool verbose) {
  if (!db) return false;
  if (compressed && verbose) std::cout << "Saving pathways in lossy BSpline compressed format...\n";
  ProgressBar bar(40);
  const int m = db->getNumFibers();
  for (int j = 0; j < m; ++j) {
    DTIPathway* p = db->getPathway(j);
    // Null slots and unselected pathways are passed over, and a null sel selects all. A failed
    // record ends the save with the earlier ones already written.
    if (p && (!sel || sel->isSelected(j)) && !savePathwayBFLOAT(p, os, compressed)) return false;
    if (verbose) bar.update(static_cast<float>(j) / static_cast<float>(m) * 100.0f);
  }
  if (verbose) {
    bar.update(100.0f);
    std::cout << "\n";
    std::cout.flush();
  }
  return static_cast<bool>(os);
}

int DTIPathwayIO::loadPathwayBFLOAT(DTIPathway* p, std::istream& is, bool compressed, bool camino) {
  // A stream already in a failed state counts as ended, so a call after streamCorrupt returns
  // streamEnd.
  if (!p || !is) return streamEnd;
  DTIFloatRecordReader reader(is, false);
  return reader.read(p->points(), layoutOf(compressed, camino), streamEnd, streamCorrupt);
}

int DTIPathwayIO::appendStreamRecords(DTIPathwayDatabase* db, std::istream& is, int count,
                                      DTIFloatRecordReader::Layout layout) {
  if (!db || count == 0) return 0;
  DTIFloatRecordReader reader(is, true);
  reader.shareBlocks(count < 0, layout);
  int added = 0;
  for (int j = 0; count < 0 || j < count; ++j) {
    // Index 2 is the third algorithm header, which is STAT in a database made by
    // loadStreamDatabase.
    auto p = std::make_unique<DTIPathway>(2);
    p->initializePathStatistics(0, db->getStatisticHeaders(), true);
    const int status = reader.read(p->points(), layout, streamEnd, streamCorrupt);
    if (status == streamEnd) break;
    if (status != 0) return -1;
    p->setPathwayID(j);
    db->addPathway(p.release());
    ++added;
  }
  return added;
}

int DTIPathwayIO::loadAndAppendDatabaseBFLOAT(DTIPathwayDatabase* db, std::istream& is, int count, bool compressed,
                                              bool camino) {
  return appendStreamRecords(db, is, count, layoutOf(compressed, camino));
}

DTIPathwayDatabase* DTIPathwayIO::loadStreamDatabase(std::istream& is, int count,
                                                     DTIFloatRecordReader::Layout layout) {
  auto db = std::make_unique<DTIPathwayDatabase>();
  for (const char* name : {"STT", "TEND", "STAT"}) db->addAlgorithmHeader(new DTIPathwayAlgorithmHeader(name));
  if (count == 0) return db.release();
  // A corrupt record discards the new database together with the records read before it.
  if (appendStreamRecords(db.get(), is, count, layout) < 0) return nullptr;
  return db.release();
}

DTIPathwayDatabase* DTIPathwayIO::loadDatabaseBFLOAT(std::istream& is, int count, bool compressed, bool camino) {
  return loadStreamDatabase(is, count, layoutOf(compressed, camino));
}

int DTIPathwayIO::loadPathwaySegmentBFLOAT(DTIPathway* p, std::istream& is, short first, short last,
                                           bool compressed) {
  if (!p) return streamEnd;
  const int status = loadPathwayBFLOAT(p, is, compressed, false);
  if (status == streamEnd) {
    std::cerr << "Warning: We have reached the end of the pathway file...perhaps prematurely.\n";
    return streamEnd;
  }
  if (status != 0) return status;
  // Counts all points of p, so first and last match the record only if p came in empty.
  const int n = p->getNumPoints();
  const int a = first < 0 ? 0 : first;
  const int b = last < 0 ? n - 1 : last;
  // The segment must lie inside the record (a <= b <= n - 1); the whole
  // pathway (both ends negative) is read whatever its length.
  const bool whole = first < 0 && last < 0;
  if (whole || (a <= b && b <= n - 1)) {
    // The tail goes first because cutting the front would shift b. With n = 10, first = 2 and last
    // = 6, points 7 to 9 go, then 0 and 1, leaving five.
    if (b < n - 1) p->remove(b + 1, n);
    if (first > 0) p->remove(0, a);
    return 0;
  }
  std::cerr << "isLE: " << 1 << "\n"
            << "numPoints: " << n << "\n"
            << "p1: " << a << " p2: " << b << "\n"
            << "Unable to load pathway segment.\n";
  return streamEnd;
}
