/*
 * Converts a pathway to and from its little-endian binary record. Encoding sizes the output first
 * and then fills it front to back through one moving pointer. Decoding checks the header size, the
 * point count and the indexes against the bytes available before it uses them, then writes points
 * and per-point values straight into the pathway's lists. When the caller passes Blocks, those
 * lists take slices of shared memory that may be written by streaming, which is ended when the
 * Blocks object is destroyed.
 */
#include "DTIPathwayRecordCodec.h"

#include <algorithm>
#include <iostream>

#include "ByteOrder.h"
#include "DTIPointCodec.h"

using kelvane::loadLE;
using kelvane::storeLE;

namespace {

// A whole-file load's blocks are streamed to (see DTIPointCodec::Store);
// values a list keeps on the heap are used soon after and stay cached.
template <typename List>
DTIPointCodec::Store storeFor(const List& list) {
  return list.inSharedBlock() ? DTIPointCodec::Store::Streamed : DTIPointCodec::Store::Cached;
}

}  // namespace

DTIPathwayRecordCodec::Blocks::~Blocks() { DTIPointCodec::endStreaming(); }

// With S = 2, one per-point statistic and 10 points: 4 + 28 + 10 * (24 + 8) = 352 bytes.
std::uint64_t DTIPathwayRecordCodec::recordSize(const DTIPathwayInterface& p, int S, std::size_t numPerPoint) {
  const std::uint64_t n = static_cast<std::uint64_t>(p.getNumPoints());
  return 4u + headerSize(S) + n * (24u + 8u * numPerPoint);
}

std::uint64_t DTIPathwayRecordCodec::pointsAtMost(std::uint64_t recordBytes, std::uint64_t numRecords, int S,
                                                  std::size_t numPerPoint) {
  const std::uint64_t heads = numRecords * (4u + headerSize(S));
  // Bytes too few for the headers give 0 instead of wrapping round in the unsigned subtraction.
  // For 1000 bytes, 10 records, S = 2 and one per-point statistic, the headers take 320 and 680 /
  // 32 gives 21 points.
  return recordBytes > heads ? (recordBytes - heads) / (24u + 8u * numPerPoint) : 0;
}

void DTIPathwayRecordCodec::encode(const DTIPathwayInterface& p, int S, const std::vector<int>& perPoint,
                                   std::vector<unsigned char>& out, bool verbose) {
  const int n = p.getNumPoints();
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(recordSize(p, S, perPoint.size())));
  // Taken after the resize, which may move the buffer.
  unsigned char* dst = out.data() + at;
  storeLE<std::int32_t>(dst, static_cast<std::int32_t>(headerSize(S)));
  storeLE<std::int32_t>(dst + 4, n);
  storeLE<std::int32_t>(dst + 8, p.getAlgorithmID());
  storeLE<std::int32_t>(dst + 12, p.getSeedPointIndex());
  dst += 16;
  for (int s = 0; s < S; ++s, dst += 8) storeLE<double>(dst, p.getPathStatistic(s));
  for (const Vector3<float>& v : p.points()) {
    storeLE<double>(dst, v.x);
    storeLE<double>(dst + 8, v.y);
    storeLE<double>(dst + 16, v.z);
    dst += 24;
  }
  std::size_t next = 0;
  for (int s = 0; s < S; ++s) {
    if (verbose) std::cerr << "num points of stats: " << p.getNumPointStatisticValues(s) << "\n";
    // One cursor over perPoint suffices because its indices ascend. An index out of order or not
    // below S would never match and would hold up those after it, leaving their space as the zeros
    // from the resize.
    if (next >= perPoint.size() || perPoint[next] != s) continue;
    ++next;
    for (int j = 0; j < n; ++j, dst += 8) storeLE<double>(dst, p.getPointStatistic(j, s));
  }
}

bool DTIPathwayRecordCodec::checkIndexes(std::int32_t algorithm, std::int32_t seed, std::int32_t numPoints,
                                         int numAlgorithms, std::string& err) {
  // The file's own headers can raise the upper bound but not lower it: 0 headers allow up to 3, 10
  // headers allow up to 9.
  const int highest = std::max(highestLibraryAlgorithm, numAlgorithms - 1);
  if (algorithm < lowestAlgorithm || algorithm > highest) {
    err = "algorithm index " + std::to_string(algorithm) + " is outside " + std::to_string(lowestAlgorithm) + ".." +
          std::to_string(highest);
    return false;
  }
  // Zero passes even for a record without points, where no index could be valid.
  if (seed != 0 && (seed < 0 || seed >= numPoints)) {
    err = "seed index " + std::to_string(seed) + " is not one of its " + std::to_string(numPoints) + " points";
    return false;
  }
  return true;
}

bool DTIPathwayRecordCodec::decode(DTIStreamInput& in, std::uint64_t limit, int S, const std::vector<int>& perPoint,
                                   const double* xform, DTIPathwayInterface& p, std::string& err, Blocks* blocks,
                                   int numAlgorithms) {
  const std::uint64_t avail = limit > in.pos() ? limit - in.pos() : 0;
  std::int32_t R = 0;
  if (avail < 4 || !in.get(R)) {
    err = "the file ends before the record";
    return false;
  }
  // The sign is tested before the casts, since a negative R would become a huge unsigned number.
  // The 4 subtracted are the bytes of R itself, which avail still counts.
  if (R < 0 || static_cast<std::uint64_t>(R) < headerSize(S) || static_cast<std::uint64_t>(R) > avail - 4) {
    err = "record header size " + std::to_string(R) + " is invalid";
    return false;
  }
  const unsigned char* head = in.take(static_cast<std::uint64_t>(R));  // the rest of R is skipped
  if (!head) {
    err = "the file ends inside the record";
    return false;
  }
  const std::int32_t n = loadLE<std::int32_t>(head);
  const std::uint64_t perPointBytes = 24u + 8u * perPoint.size();
  // Dividing the remaining bytes avoids an overflow that multiplying n could cause. With 100 bytes
  // left and no per-point statistics, 100 / 24 allows 4 points, so a count of 5 is refused.
  if (n < 0 || static_cast<std::uint64_t>(n) > (limit - in.pos()) / perPointBytes) {
    err = "point count " + std::to_string(n) + " does not fit in the file";
    return false;
  }
  const std::int32_t algorithm = loadLE<std::int32_t>(head + 4);
  const std::int32_t seed = loadLE<std::int32_t>(head + 8);
  // Checked before anything is stored, so a failure up to here leaves p unchanged. A later failure
  // leaves p partly filled.
  if (!checkIndexes(algorithm, seed, n, numAlgorithms, err)) return false;
  p.setAlgorithmID(algorithm);
  p.setSeedPointIndex(seed);
  for (int s = 0; s < S; ++s) p.setPathStatistic(s, loadLE<double>(head + 12 + 8 * s));

  // The points, then each per-point statistic, each run decoded straight
  // into its list (head is spent once the body is taken).
  const unsigned char* src = in.take(static_cast<std::uint64_t>(n) * perPointBytes);
  if (!src) {
    err = "the file ends inside the record";
    return false;
  }
  const std::size_t count = static_cast<std::size_t>(n);
  DTIPathwayInterface::PointList& points = p.points();
  Vector3<float>* placed = points.appendForWriting(blocks ? &blocks->points : nullptr, count);
  // storeFor is asked after appendForWriting, because only then is it settled whether the list
  // lies in a shared block.
  if (!DTIPointCodec::placeFromDoublesLE(src, count, xform, placed, storeFor(points))) {
    // Streaming is ended before the placed points are read back to find the bad one. On success
    // that is left to the destructor of Blocks, once for all records.
    DTIPointCodec::endStreaming();
    err = "point " + std::to_string(DTIPointCodec::firstNonFinite(placed, count)) +
          " has a coordinate that is not finite";
    return false;
  }
  src += 24 * count;
  // The runs carry no labels, so perPoint must list the statistics in the order in which they were
  // written.
  for (int s : perPoint) {
    DTIPathwayInterface::ValueList& list = p.pointStatisticList(s);
    double* values = list.appendForWriting(blocks ? &blocks->values : nullptr, count);
    DTIPointCodec::copyDoublesLE(src, count, values, storeFor(list));
    src += 8 * count;
  }
  return true;
}
