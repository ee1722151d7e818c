// Float pathway streams of the later revision: records in the Camino layout
// (point count and the pathway's id first, no statistics), plain or with
// B-spline control points, and the reader of the compressed Camino layout.
#include <cmath>
#include <iostream>

#include "ByteOrder.h"
#include "DTIPathwayIOLater.h"
#include "ProgressBar.h"

namespace {

void reportCorrupt(const std::string& what) {
  std::cerr << "Corrupt pathway record in float stream: " << what << "\n";
}

// A float-encoded count: finite, integral and within the sane bound.
bool toCount(float v, std::uint32_t& out, const char* name) {
  if (!std::isfinite(v) || v < 0.0f || v != std::floor(v) ||
      v > static_cast<float>(DTIPathwayIO::maxStreamCount)) {
    reportCorrupt(std::string(name) + " is not a valid count (" + std::to_string(v) + ")");
    return false;
  }
  out = static_cast<std::uint32_t>(v);
  return true;
}

// Marks the stream failed after a corrupt record, so that a reading loop
// that only tests for the end stops at the next call.
int corrupt(std::istream& is) {
  is.setstate(std::ios::failbit);
  return DTIPathwayIO::streamCorrupt;
}

// Reads n points into out, a piece at a time, so that memory grows only as
// data arrives. False when the stream ends first.
bool readPoints(std::istream& is, std::uint32_t n, std::vector<Vector3<float>>& out) {
  unsigned char buf[12 * 1024];
  constexpr std::uint32_t perPiece = sizeof buf / 12;
  out.reserve(out.size() + std::min<std::uint32_t>(n, 1u << 16));
  while (n > 0) {
    const std::uint32_t k = std::min(n, perPiece);
    is.read(reinterpret_cast<char*>(buf), static_cast<std::streamsize>(k) * 12);
    if (static_cast<std::uint64_t>(is.gcount()) != static_cast<std::uint64_t>(k) * 12) return false;
    for (std::uint32_t i = 0; i < k; ++i)
      out.emplace_back(kelvane::loadBE<float>(buf + 12 * i), kelvane::loadBE<float>(buf + 12 * i + 4),
                       kelvane::loadBE<float>(buf + 12 * i + 8));
    n -= k;
  }
  return true;
}

// The compressed Camino record: n, the id, c, and c control points, expanded
// to n points.
int loadCompressedCamino(DTIPathway* p, std::istream& is) {
  unsigned char head[12];
  is.read(reinterpret_cast<char*>(head), sizeof head);
  if (is.gcount() == 0) return DTIPathwayIO::streamEnd;
  if (is.gcount() != sizeof head) {
    reportCorrupt("the file ends inside a record");
    return corrupt(is);
  }
  std::uint32_t n, c;
  if (!toCount(kelvane::loadBE<float>(head), n, "point count") ||
      !toCount(kelvane::loadBE<float>(head + 8), c, "control point count"))
    return corrupt(is);
  if (c > 4 && n < 2) {
    reportCorrupt(std::to_string(c) + " control points for a pathway of " + std::to_string(n) + " points");
    return corrupt(is);
  }
  if (c > 4 && n / c > DTIPathwayIO::maxPointsPerControlPoint) {
    reportCorrupt(std::to_string(n) + " points from only " + std::to_string(c) + " control points");
    return corrupt(is);
  }
  DTIPathway ctrl(-1);
  if (!readPoints(is, c, ctrl.points())) {
    reportCorrupt("the file ends inside a record");
    return corrupt(is);
  }
  if (!DTIPathwayIO::DecompressPathway(p, &ctrl, n, 3)) {
    reportCorrupt("control points cannot be expanded");
    return corrupt(is);
  }
  return 0;
}

}  // namespace

bool DTIPathwayIOLater::savePathwayBFLOAT(DTIPathway* p, std::ostream& os, bool compressed, bool camino) {
  if (!camino) return DTIPathwayIO::savePathwayBFLOAT(p, os, compressed);
  if (!p) return false;
  const int n = p->getNumPoints();
  if (static_cast<std::uint32_t>(n) > maxStreamCount) {
    std::cerr << "Cannot write a pathway of " << n << " points to a float stream.\n";
    return false;
  }
  std::unique_ptr<DTIPathway> ctrl;
  if (compressed) {
    ctrl.reset(CompressPathway(p, 0.1f, -1.0f));
    if (!ctrl) return false;
  }
  const std::vector<Vector3<float>>& pts = compressed ? ctrl->points() : p->points();
  std::vector<unsigned char> bytes(4 * ((compressed ? 3 : 2) + 3 * pts.size()));
  unsigned char* dst = bytes.data();
  auto put = [&dst](float v) {
    kelvane::storeBE<float>(dst, v);
    dst += 4;
  };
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
    if (p && (!sel || sel->isSelected(j)) && !savePathwayBFLOAT(p, os, compressed, true)) return false;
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
  if (!p || !is) return streamEnd;
  return loadCompressedCamino(p, is);
}

int DTIPathwayIOLater::loadAndAppendDatabaseBFLOAT(DTIPathwayDatabase* db, std::istream& is, int count,
                                                   bool compressed, bool camino) {
  // Only the compressed Camino layout needs this revision's record reader.
  if (!(compressed && camino)) return DTIPathwayIO::loadAndAppendDatabaseBFLOAT(db, is, count, compressed, camino);
  if (!db || count == 0) return 0;
  int added = 0;
  for (int j = 0; count < 0 || j < count; ++j) {
    auto p = std::make_unique<DTIPathway>(2);
    p->initializePathStatistics(0, db->getStatisticHeaders(), true);
    const int status = loadCompressedCamino(p.get(), is);
    if (status == streamEnd) break;
    if (status != 0) return -1;
    p->setPathwayID(j);
    db->addPathway(p.release());
    ++added;
  }
  return added;
}

DTIPathwayDatabase* DTIPathwayIOLater::loadDatabaseBFLOAT(std::istream& is, int count, bool compressed, bool camino) {
  if (!(compressed && camino)) return DTIPathwayIO::loadDatabaseBFLOAT(is, count, compressed, camino);
  auto db = std::make_unique<DTIPathwayDatabase>();
  for (const char* name : {"STT", "TEND", "STAT"}) db->addAlgorithmHeader(new DTIPathwayAlgorithmHeader(name));
  if (count == 0) return db.release();
  if (loadAndAppendDatabaseBFLOAT(db.get(), is, count, compressed, camino) < 0) return nullptr;
  return db.release();
}
