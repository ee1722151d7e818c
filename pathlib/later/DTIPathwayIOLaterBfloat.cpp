// Float pathway streams of the later revision: records in the Camino layout
// (point count and the pathway's id first, no statistics), plain or with
// B-spline control points, and the reader of the compressed Camino layout.
#include <iostream>

#include "ByteOrder.h"
#include "DTIPathwayIOLater.h"
#include "ProgressBar.h"

bool DTIPathwayIOLater::savePathwayBFLOAT(DTIPathway* p, std::ostream& os, bool compressed, bool camino) {
  // Only the Camino layout is written below; the other layouts keep the record format of the base
  // class.
  if (!camino) return DTIPathwayIO::savePathwayBFLOAT(p, os, compressed);
  if (!p) return false;
  const int n = p->getNumPoints();
  // The cast turns a negative count into 2^31 or more, so one comparison refuses both ends as long
  // as maxStreamCount is below that.
  if (static_cast<std::uint32_t>(n) > maxStreamCount) {
    std::cerr << "Cannot write a pathway of " << n << " points to a float stream.\n";
    return false;
  }
  std::unique_ptr<DTIPathway> ctrl;
  if (compressed) {
    // A failed compression ends the call before a byte of the record is written.
    ctrl.reset(CompressPathway(p, 0.1f, -1.0f));
    if (!ctrl) return false;
  }
  const auto& pts = compressed ? ctrl->points() : p->points();
  // Four bytes for each leading value and coordinate: 10 plain points take 4 * (2 + 30) = 128
  // bytes. The leading count here must match the put calls below, which do not check the room
  // left.
  std::vector<unsigned char> bytes(4 * ((compressed ? 3 : 2) + 3 * pts.size()));
  unsigned char* dst = bytes.data();
  auto put = [&dst](float v) {
    kelvane::storeBE<float>(dst, v);
    dst += 4;
  };
  // This is the pathway's own point count even when control points follow; their number is the
  // third value.
  put(static_cast<float>(n));
  put(static_cast<float>(p->getPathwayID()));
  if (compressed) put(static_cast<float>(pts.size()));
  for (const Vector3<float>& v : pts) {
    put(v.x);
    put(v.y);
    put(v.z);
  }
  os.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(os);
}

bool DTIPathwayIOLater::saveDatabaseBFLOAT(DTIPathwayDatabase* db, std::ostream& os, DTIPathwaySelection* sel,
                                           bool compressed, bool verbose) {
  if (!db) return false;
  if (compressed && verbose) std::cout << "Saving pathways in lossy BSpline compressed format...\n";
  ProgressBar bar(40);
  const int m = db->getNumFibers();
  for (int j = 0; j < m; ++j) {
    DTIPathway* p = db->getPathway(j);
    // Null and unselected slots are skipped without a mark in the stream. A failure stops the
    // loop, and the records written before it stay in the stream.
    if (p && (!sel || sel->isSelected(j)) && !savePathwayBFLOAT(p, os, compressed, true)) return false;
    // j / m stays below 1, so the full 100 is set after the loop. With no pathways the loop, and
    // with it the division, does not run.
    if (verbose) bar.update(static_cast<float>(j) / static_cast<float>(m) * 100.0f);
  }
  if (verbose) {
    bar.update(100.0f);
    std::cout << "\n";
    std::cout.flush();
  }
  return static_cast<bool>(os);
}

int DTIPathwayIOLater::loadPathwayBFLOAT(DTIPathway* p, std::istream& is, bool compressed, bool camino) {
  if (!(compressed && camino)) return DTIPathwayIO::loadPathwayBFLOAT(p, is, compressed, camino);
  // A null pathway or a stream that has already failed gives the same answer as the end of the
  // stream.
  if (!p || !is) return streamEnd;
  DTIFloatRecordReader reader(is, false);
  return reader.read(p->points(), DTIFloatRecordReader::Layout::CompressedCamino, streamEnd, streamCorrupt);
}

int DTIPathwayIOLater::loadAndAppendDatabaseBFLOAT(DTIPathwayDatabase* db, std::istream& is, int count,
                                                   bool compressed, bool camino) {
  // Only the compressed Camino layout needs this revision's record layout.
  if (!(compressed && camino)) return DTIPathwayIO::loadAndAppendDatabaseBFLOAT(db, is, count, compressed, camino);
  // The inherited loop does the appending; only the layout passed to it differs from the base
  // class's call.
  return appendStreamRecords(db, is, count, DTIFloatRecordReader::Layout::CompressedCamino);
}

DTIPathwayDatabase* DTIPathwayIOLater::loadDatabaseBFLOAT(std::istream& is, int count, bool compressed, bool camino) {
  if (!(compressed && camino)) return DTIPathwayIO::loadDatabaseBFLOAT(is, count, compressed, camino);
  return loadStreamDatabase(is, count, DTIFloatRecordReader::Layout::CompressedCamino);
}
