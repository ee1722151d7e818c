// Float pathway streams: records of big-endian 32-bit floats, one after the
// other with no file header (.Bfloat, the compressed .SBfloat, and the Camino
// layout for reading).
#include <cmath>
#include <iostream>

#include "ByteOrder.h"
#include "DTIPathwayIO.h"
#include "ProgressBar.h"

namespace {

// Points are read in pieces of this many, so that a count larger than the
// data in the file fails at the end of the data instead of allocating ahead.
constexpr std::uint32_t pointChunk = 1u << 16;

void reportCorrupt(const std::string& what) {
  std::cerr << "Corrupt pathway record in float stream: " << what << "\n";
}

// Reads k (at most 4) big-endian floats. False when the stream ends first.
bool readFloats(std::istream& is, float* out, std::size_t k) {
  unsigned char buf[16];
  is.read(reinterpret_cast<char*>(buf), static_cast<std::streamsize>(k * 4));
  if (static_cast<std::size_t>(is.gcount()) != k * 4) return false;
  for (std::size_t i = 0; i < k; ++i) out[i] = kelvane::loadBE<float>(buf + 4 * i);
  return true;
}

// A float-encoded count: finite, integral and within the sane bound.
bool toCount(float v, std::uint32_t& out, const char* name) {
  if (!std::isfinite(v) || v < 0.0f || v != std::floor(v) || v > static_cast<float>(DTIPathwayIO::maxStreamCount)) {
    reportCorrupt(std::string(name) + " is not a valid count (" + std::to_string(v) + ")");
    return false;
  }
  out = static_cast<std::uint32_t>(v);
  return true;
}

bool skipFloats(std::istream& is, std::uint32_t k) {
  if (k == 0) return true;
  is.ignore(static_cast<std::streamsize>(k) * 4);
  return static_cast<std::uint64_t>(is.gcount()) == static_cast<std::uint64_t>(k) * 4;
}

// Appends n points to out, read piece by piece so that memory grows only as
// data arrives. False when the stream ends first; out is then as it was.
bool readPoints(std::istream& is, std::uint32_t n, std::vector<Vector3<float>>& out) {
  const std::size_t before = out.size();
  unsigned char buf[12 * 1024];
  constexpr std::uint32_t perPiece = sizeof buf / 12;
  out.reserve(before + std::min(n, pointChunk));
  std::uint32_t left = n;
  while (left > 0) {
    const std::uint32_t k = std::min(left, perPiece);
    is.read(reinterpret_cast<char*>(buf), static_cast<std::streamsize>(k) * 12);
    if (static_cast<std::uint64_t>(is.gcount()) != static_cast<std::uint64_t>(k) * 12) {
      out.resize(before);
      return false;
    }
    for (std::uint32_t i = 0; i < k; ++i)
      out.emplace_back(kelvane::loadBE<float>(buf + 12 * i), kelvane::loadBE<float>(buf + 12 * i + 4),
                       kelvane::loadBE<float>(buf + 12 * i + 8));
    left -= k;
  }
  return true;
}

// Marks the stream failed after a corrupt record, so that a reading loop
// that only tests for the end stops at the next call.
int corrupt(std::istream& is) {
  is.setstate(std::ios::failbit);
  return DTIPathwayIO::streamCorrupt;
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
    ctrl.reset(CompressPathway(p, 0.1f, -1.0f));
    if (!ctrl) return false;
  }
  const std::vector<Vector3<float>>& pts = compressed ? ctrl->points() : p->points();
  const std::size_t words = (compressed ? 3 : 2) + static_cast<std::size_t>(s) + 3 * pts.size();
  thread_local std::vector<unsigned char> bytes;
  bytes.resize(4 * words);
  unsigned char* dst = bytes.data();
  auto put = [&dst](float v) {
    kelvane::storeBE<float>(dst, v);
    dst += 4;
  };
  put(static_cast<float>(s));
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
  if (!p || !is) return streamEnd;
  unsigned char first[4];
  is.read(reinterpret_cast<char*>(first), 4);
  if (is.gcount() == 0) return streamEnd;
  if (is.gcount() != 4) {
    reportCorrupt("the file ends inside a record");
    return corrupt(is);
  }
  const float word0 = kelvane::loadBE<float>(first);

  if (camino) {
    if (compressed) return streamEnd;  // this combination has no readable layout
    std::uint32_t n;
    if (!toCount(word0, n, "point count")) return corrupt(is);
    if (!skipFloats(is, 1) || !readPoints(is, n, p->points())) {
      reportCorrupt("the file ends inside a record");
      return corrupt(is);
    }
    return 0;
  }

  std::uint32_t s, n, c = 0;
  float words[2];
  if (!toCount(word0, s, "statistic count")) return corrupt(is);
  if (!readFloats(is, words, compressed ? 2 : 1)) {
    reportCorrupt("the file ends inside a record");
    return corrupt(is);
  }
  if (!toCount(words[0], n, "point count")) return corrupt(is);
  if (compressed) {
    if (!toCount(words[1], c, "control point count")) return corrupt(is);
    if (c > 4 && n < 2) {
      reportCorrupt(std::to_string(c) + " control points for a pathway of " + std::to_string(n) + " points");
      return corrupt(is);
    }
    if (c > 4 && n / c > DTIPathwayIO::maxPointsPerControlPoint) {
      reportCorrupt(std::to_string(n) + " points from only " + std::to_string(c) + " control points");
      return corrupt(is);
    }
  }
  if (!compressed) {
    if (!skipFloats(is, s) || !readPoints(is, n, p->points())) {
      reportCorrupt("the file ends inside a record");
      return corrupt(is);
    }
    return 0;
  }
  DTIPathway ctrl(-1);
  if (!skipFloats(is, s) || !readPoints(is, c, ctrl.points())) {
    reportCorrupt("the file ends inside a record");
    return corrupt(is);
  }
  if (!DecompressPathway(p, &ctrl, n, 3)) {
    reportCorrupt("control points cannot be expanded");
    return corrupt(is);
  }
  return 0;
}

int DTIPathwayIO::loadAndAppendDatabaseBFLOAT(DTIPathwayDatabase* db, std::istream& is, int count, bool compressed,
                                              bool camino) {
  if (!db || count == 0) return 0;
  int added = 0;
  for (int j = 0; count < 0 || j < count; ++j) {
    auto p = std::make_unique<DTIPathway>(2);
    p->initializePathStatistics(0, db->getStatisticHeaders(), true);
    const int status = loadPathwayBFLOAT(p.get(), is, compressed, camino);
    if (status == streamEnd) break;
    if (status != 0) return -1;
    p->setPathwayID(j);
    db->addPathway(p.release());
    ++added;
  }
  return added;
}

DTIPathwayDatabase* DTIPathwayIO::loadDatabaseBFLOAT(std::istream& is, int count, bool compressed, bool camino) {
  auto db = std::make_unique<DTIPathwayDatabase>();
  for (const char* name : {"STT", "TEND", "STAT"}) db->addAlgorithmHeader(new DTIPathwayAlgorithmHeader(name));
  if (count == 0) return db.release();
  if (loadAndAppendDatabaseBFLOAT(db.get(), is, count, compressed, camino) < 0) return nullptr;
  return db.release();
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
  const int n = p->getNumPoints();
  const int a = first < 0 ? 0 : first;
  const int b = last < 0 ? n - 1 : last;
  // The segment must lie inside the record (a <= b <= n - 1); the whole
  // pathway (both ends negative) is read whatever its length.
  const bool whole = first < 0 && last < 0;
  if (whole || (a <= b && b <= n - 1)) {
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
