/*
 * Translates the header part of a pathway file between bytes and objects and holds the checks that
 * reading and writing share. Reading walks a bounded stream front to back, testing each count
 * against the bytes left before anything is allocated or taken for it, and hands the reason for a
 * refusal back as text. Encoding lays down the same sequence of fields, so a change to the layout
 * must be made in both. A writer calls startWriting first, which yields the transform and the
 * pathway list, and passes that transform on to encodeHeader.
 */
#include "DTIPdbCodec.h"

#include <cmath>
#include <iostream>
#include <limits>

#include "ByteOrder.h"
#include "DTIPathwayIO.h"

namespace {

using kelvane::loadLE;
using kelvane::storeLE;

constexpr std::size_t statBytes = DTIPathwayStatisticHeader::recordSize;
constexpr std::size_t algoBytes = DTIPathwayAlgorithmHeader::recordSize;

}  // namespace

// The pointers are borrowed: they hold only while this Header keeps its stats.
std::vector<DTIPathwayStatisticHeader*> DTIPdbCodec::Header::statPointers() const {
  std::vector<DTIPathwayStatisticHeader*> out;
  for (const auto& s : stats) out.push_back(s.get());
  return out;
}

bool DTIPdbCodec::readHeader(DTIStreamInput& in, Header& h, std::string& err) {
  // 132 bytes are the 4 of H and 16 doubles of 8 each.
  const unsigned char* top = in.take(132);
  if (!top) {
    err = "the file is too short for a header";
    return false;
  }
  h.H = loadLE<std::int32_t>(top);
  for (int i = 0; i < 16; ++i) {
    h.xform[i] = loadLE<double>(top + 4 + 8 * i);
    // The index is row by row, so a bad value at i = 6 is reported as row 1, column 2.
    if (!std::isfinite(h.xform[i])) {
      err = "the transform holds a value that is not finite (row " + std::to_string(i / 4) + ", column " +
            std::to_string(i % 4) + ")";
      return false;
    }
  }
  std::int32_t S = 0;
  // Room for the S records and the algorithm count after them.
  if (!in.get(S) || S < 0 || in.remaining() < 4 || static_cast<std::uint64_t>(S) > (in.remaining() - 4) / statBytes) {
    err = "the statistic count " + std::to_string(S) + " does not fit in the file";
    return false;
  }
  h.stats.clear();
  h.stats.reserve(static_cast<std::size_t>(S));
  for (std::int32_t s = 0; s < S; ++s) {
    auto sh = std::make_unique<DTIPathwayStatisticHeader>();
    sh->deserialize(in.take(statBytes));  // fits: checked above
    h.stats.push_back(std::move(sh));
  }
  if (!in.get(h.A)) {
    err = "the file is too short for a header";
    return false;
  }
  // A count of 0 or 11 is no error here: the algorithm records and the exact size test below are
  // skipped, and H has only to pass the range test.
  h.usualAlgorithms = h.A > 0 && h.A <= maxUsualAlgorithms;
  h.algos.clear();
  if (h.usualAlgorithms) {
    if (static_cast<std::uint64_t>(h.A) * algoBytes > in.remaining()) {
      err = "the algorithm count " + std::to_string(h.A) + " does not fit in the file";
      return false;
    }
    for (std::int32_t a = 0; a < h.A; ++a) {
      auto ah = std::make_unique<DTIPathwayAlgorithmHeader>();
      ah->deserialize(in.take(algoBytes));
      h.algos.push_back(std::move(ah));
    }
    if (h.H < 0 || static_cast<std::uint64_t>(h.H) != DTIPathwayIO::headerSize(S, h.A)) {
      err = "the header size " + std::to_string(h.H) + " does not match " + std::to_string(S) + " statistics and " +
            std::to_string(h.A) + " algorithms";
      return false;
    }
  }
  // The version word sits just before the pathway count at H.
  if (h.H < 0 || static_cast<std::uint64_t>(h.H) < in.pos() + 4 || static_cast<std::uint64_t>(h.H) + 4 > in.size()) {
    err = "the header size " + std::to_string(h.H) + " lies outside the file";
    return false;
  }
  // The seek skips whatever lies between the last field read and the version word; reading that
  // word leaves the stream at H.
  if (!in.seek(static_cast<std::uint64_t>(h.H) - 4) || !in.get(h.version)) {
    err = "the file is too short for a header";
    return false;
  }
  return true;
}

void DTIPdbCodec::encodeHeader(const DTIPathwayDatabase& db, const double* xform, std::int32_t version,
                               std::vector<unsigned char>& out) {
  const int S = db.getNumPathStatistics();
  const int A = db.getNumAlgorithms();
  const std::uint32_t H = DTIPathwayIO::headerSize(S, A);
  // The writes below are unchecked, so headerSize must equal 136 + S * statBytes + 4 + A *
  // algoBytes + 4; the version word then ends exactly at H.
  out.assign(H, 0);  // everything before the count
  unsigned char* p = out.data();
  storeLE<std::int32_t>(p, static_cast<std::int32_t>(H));
  for (int i = 0; i < 16; ++i) storeLE<double>(p + 4 + 8 * i, xform[i]);
  storeLE<std::int32_t>(p + 132, S);
  p += 136;
  for (int s = 0; s < S; ++s, p += statBytes) db.getPathStatisticHeader(s)->serialize(p);
  storeLE<std::int32_t>(p, A);
  p += 4;
  for (int a = 0; a < A; ++a, p += algoBytes) db.getPathAlgorithmHeader(a)->serialize(p);
  storeLE<std::int32_t>(p, version);
}

std::vector<int> DTIPdbCodec::perPointStats(const std::vector<DTIPathwayStatisticHeader*>& headers) {
  std::vector<int> out;
  for (std::size_t s = 0; s < headers.size(); ++s)
    if (headers[s]->_per_point_flag) out.push_back(static_cast<int>(s));
  return out;
}

bool DTIPdbCodec::writtenPathways(const DTIPathwayDatabase& db, const DTIPathwaySelection* sel,
                                  std::vector<DTIPathway*>& out) {
  out.clear();
  for (int i = 0; i < db.getNumFibers(); ++i) {
    DTIPathway* p = db.getPathway(i);
    // A null selection means every held pathway is written.
    if (p && (!sel || sel->isSelected(i))) out.push_back(p);
  }
  if (out.size() <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return true;
  std::cerr << "Cannot write " << out.size() << " pathways to one pathway database.\n";
  return false;
}

bool DTIPdbCodec::startWriting(const DTIPathwayDatabase& db, double* acpc, const DTIPathwaySelection* sel,
                               double xform[16], std::vector<DTIPathway*>& chosen) {
  // Tested before the transform is computed, so a database refused here leaves acpc as it was.
  if (db.getNumAlgorithms() == 0) {
    reportMissingAlgorithm();
    return false;
  }
  DTIPathwayIO::writerTransform(db, acpc, xform);
  return writtenPathways(db, sel, chosen);
}

void DTIPdbCodec::addDefaultAlgorithms(DTIPathwayDatabase& db) {
  for (const char* name : {"STT", "TEND", "STAT"}) db.addAlgorithmHeader(new DTIPathwayAlgorithmHeader(name));
}

void DTIPdbCodec::setThresholdsFromRanges(DTIPathwayDatabase& db) {
  for (int s = 0; s < db.getNumPathStatistics(); ++s) {
    // Existing thresholds are overwritten and missing ones added: with 3 statistics and 1
    // threshold, s = 0 reuses it while 1 and 2 each add one.
    if (s >= db.getNumStatisticThresholds()) db.addStatisticThreshold(new DTIPathwayStatisticThreshold());
    DTIPathwayStatisticThreshold* t = db.getPathStatistic(s);
    t->_lower = static_cast<float>(db.getMinValue(s));
    t->_upper = static_cast<float>(db.getMaxValue(s));
  }
}

void DTIPdbCodec::reportCorrupt(const std::string& why) {
  std::cerr << "Cannot read pathway database: " << why << "\n";
}

void DTIPdbCodec::reportMissingAlgorithm() {
  std::cerr << "ERROR: Missing algorithm header information in database.\n"
            << "Cannot open database for writing...\n";
}

void DTIPdbCodec::warnUnusualAlgorithms() {
  std::cerr << "Warning: Unusual number of algorithms. Assuming old path format; will create default algorithm "
               "headers.\n";
}
