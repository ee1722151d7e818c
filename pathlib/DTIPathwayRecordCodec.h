// One pathway record as both the .pdb version-2 file and the older tools'
// version-less file store it, little-endian:
//
//   int32 R = 12 + 8 S | int32 P | int32 algorithm id | int32 seed index |
//   S x float64 path statistics | (at 4 + R) P x 3 float64 points |
//   per per-point statistic, in statistic order, P x float64.
//
// The two formats differ only around their records (headers, counts, offset
// tables), so their readers and writers share this codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "DTIMemoryBlock.h"
#include "DTIPathwayInterface.h"
#include "DTIStreamInput.h"

class DTIPathwayRecordCodec {
 public:
  // Where a whole-file reader places what it decodes: the points of all its
  // pathways in one block, their per-point values in another and their path
  // statistics in a third, each sized for the whole file and faulted in at
  // once, instead of a buffer per pathway. expectedPoints: about how many
  // points the records hold; expectedStatistics: how many path statistic
  // values (records times statistics; 0: none expected).
  struct Blocks {
    Blocks(std::uint64_t expectedPoints, std::size_t numPerPoint, std::uint64_t expectedStatistics = 0)
        : points(static_cast<std::size_t>(expectedPoints), true),
          values(static_cast<std::size_t>(expectedPoints * numPerPoint), true),
          statistics(static_cast<std::size_t>(expectedStatistics), true) {}
    // Orders the values streamed into the blocks before what follows.
    ~Blocks();
    Blocks(const Blocks&) = delete;
    Blocks& operator=(const Blocks&) = delete;
    DTIBlockCarver<Vector3<float>> points;
    DTIBlockCarver<double> values;
    DTIBlockCarver<double> statistics;
  };
  // The points that the records between two offsets hold at most, when every
  // record has the header of S statistics (a longer one holds fewer).
  static std::uint64_t pointsAtMost(std::uint64_t recordBytes, std::uint64_t numRecords, int S,
                                    std::size_t numPerPoint);

  // R: the record's header size for S statistics.
  static constexpr std::uint64_t headerSize(int S) { return 12u + 8u * static_cast<std::uint64_t>(S); }
  // The whole record, its leading R included.
  static std::uint64_t recordSize(const DTIPathwayInterface& p, int S, std::size_t numPerPoint);

  // Appends p's record to out. perPoint: the indices (ascending) of the
  // per-point statistics; each is written as P values whatever p holds
  // (missing ones as 0), so that the record always matches its point count.
  // verbose prints each statistic's per-point value count.
  static void encode(const DTIPathwayInterface& p, int S, const std::vector<int>& perPoint,
                     std::vector<unsigned char>& out, bool verbose = false);

  // Reads the record at in's position, which must end by limit, into p. The
  // caller has given p its S path statistics and, for each index of perPoint,
  // an empty per-point list; the record sets the algorithm id, the seed index
  // and the statistics and appends the points (each placed by xform, a 4x4
  // matrix row by row, when given) and the per-point values. No count is
  // used before it is checked against the bytes up to limit. False, with the
  // reason in err, for a record that does not fit, and for one whose
  // content no writer gives (see checkIndexes) or that places a point with a
  // coordinate that is not finite (NaN, infinite, or beyond the float range
  // once placed). With blocks, the values go to slices of their blocks.
  // numAlgorithms: the algorithm headers of the file (0 for a file without).
  static bool decode(DTIStreamInput& in, std::uint64_t limit, int S, const std::vector<int>& perPoint,
                     const double* xform, DTIPathwayInterface& p, std::string& err, Blocks* blocks = nullptr,
                     int numAlgorithms = 0);

  // The algorithm numbers the library itself gives its pathways: -1 (a piece
  // cut out of a pathway), 0 to 2 (the default headers STT, TEND, STAT; 2
  // for every pathway read from a float stream) and 3 (the samplers of both
  // tool families). A file's record may carry one of these or the index of
  // one of the file's own algorithm headers, whatever the header list holds.
  static constexpr int lowestAlgorithm = -1;
  static constexpr int highestLibraryAlgorithm = 3;
  // The seed index is 0 (what every writer stores) or the index of one of the
  // pathway's points. False, with the reason, otherwise.
  static bool checkIndexes(std::int32_t algorithm, std::int32_t seed, std::int32_t numPoints, int numAlgorithms,
                           std::string& err);
};
