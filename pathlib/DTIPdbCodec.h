// What the .pdb files of both revisions share: the header part (H, the
// transform, the statistic and algorithm header records and the version
// word just before the pathway count at H; version 2 and version 3 differ
// only in that word and in what follows the count), and the small steps
// around it that every reader and writer of the two revisions takes.
//
// Offsets in a .pdb file count from its first byte, which is the first byte
// of the stream it is read from: H is where the count lies in the stream,
// as the record offsets of a version-2 table are stream positions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DTIPathwayDatabase.h"
#include "DTIPathwaySelection.h"
#include "DTIStreamInput.h"

class DTIPdbCodec {
 public:
  // An algorithm count outside 1..this marks a file of the old form without
  // algorithm records.
  static constexpr int maxUsualAlgorithms = 10;

  // The header part, after every field was checked against the file.
  struct Header {
    std::int32_t H = 0;
    double xform[16] = {};
    std::vector<std::unique_ptr<DTIPathwayStatisticHeader>> stats;
    std::int32_t A = 0;
    // False once an algorithm count outside 1..maxUsualAlgorithms was read:
    // no algorithm record was read then.
    bool usualAlgorithms = true;
    std::vector<std::unique_ptr<DTIPathwayAlgorithmHeader>> algos;
    std::int32_t version = 0;

    std::vector<DTIPathwayStatisticHeader*> statPointers() const;
  };

  // Reads the header part at in's position up to and including the version
  // word at H - 4; in is left at H. False, with the reason in err, when a
  // count or H does not fit the file or the transform holds a value that is
  // not finite (h holds what was read before).
  static bool readHeader(DTIStreamInput& in, Header& h, std::string& err);
  // The header part of db with the given transform and version word.
  static void encodeHeader(const DTIPathwayDatabase& db, const double* xform, std::int32_t version,
                           std::vector<unsigned char>& out);

  // The indices of the statistics measured per point, ascending.
  static std::vector<int> perPointStats(const std::vector<DTIPathwayStatisticHeader*>& headers);
  // The pathways a writer writes: held (non-null) and selected, in database
  // order. False, with a message, when there are more than one file counts.
  static bool writtenPathways(const DTIPathwayDatabase& db, const DTIPathwaySelection* sel,
                              std::vector<DTIPathway*>& out);
  // A whole-file writer's first steps: false, with the message, for a
  // database without an algorithm header or with more pathways than a file
  // counts; else the transform to store (DTIPathwayIO::writerTransform,
  // which raises acpc) and the pathways to write.
  static bool startWriting(const DTIPathwayDatabase& db, double* acpc, const DTIPathwaySelection* sel,
                           double xform[16], std::vector<DTIPathway*>& chosen);
  // The headers of a file of the old form: "STT", "TEND" and "STAT".
  static void addDefaultAlgorithms(DTIPathwayDatabase& db);
  // One threshold record per statistic, holding the statistic's range.
  static void setThresholdsFromRanges(DTIPathwayDatabase& db);

  // The readers' and writers' messages on the error stream.
  static void reportCorrupt(const std::string& why);
  static void reportMissingAlgorithm();
  static void warnUnusualAlgorithms();
};
