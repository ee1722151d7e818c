// Readers and writers of the pathway database formats: the .pdb file
// (version 2, host little-endian order) and the header-less big-endian float
// streams .Bfloat and the B-spline compressed .SBfloat.
//
// Failures are reported to the caller: writers return false, readers return
// a null database or pathway (or a negative status for the record readers),
// each with a one-line message on the error stream. Nothing here ends the
// process. Every count, length and offset read from a file is checked against
// the bytes that remain before it is used or allocated.
#pragma once

#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DTIFloatRecordReader.h"
#include "DTIPathway.h"
#include "DTIPathwayDatabase.h"
#include "DTIPathwayRecordCodec.h"
#include "DTIPathwaySelection.h"

namespace Wm5 {
template <typename Real> class BSplineFitBasis;
}

// Number of points read from .pdb records in this process; diagnostic only.
extern std::atomic<long long> totfibs;

class DTIPathwayIO {
 public:
  // ---- .pdb version 2 -------------------------------------------------
  static constexpr int pdbVersion = 2;
  static constexpr std::uint32_t headerSize(int numStats, int numAlgos) {
    return 144u + 528u * static_cast<std::uint32_t>(numStats) + 516u * static_cast<std::uint32_t>(numAlgos);
  }

  // Writes a whole file. acpc (three doubles, null means zero) is raised by
  // half of every set voxel size; the stored transform is the identity
  // translated by minus the raised acpc. Fails, writing nothing, when the
  // database has no algorithm header. Null pathway slots are not written.
  static bool saveDatabasePDB(DTIPathwayDatabase* db, std::ostream& os, double* acpc,
                              DTIPathwaySelection* sel);
  // The transform a writer stores: acpc (or zeros when null) is raised by
  // half of every set voxel size, in the caller's array, and the identity is
  // translated by minus the raised offset.
  static void writerTransform(const DTIPathwayDatabase& db, double* acpc, double xform[16]);
  // Writes one record with the database's statistic count.
  static bool savePathwayPDB(DTIPathway* p, std::ostream& os, DTIPathwayDatabase* db, bool verbose);
  // Reads a whole file into a new database (null on any failure).
  static DTIPathwayDatabase* loadDatabasePDB(std::istream& is, bool unused, double* acpc, double* voxel);
  // Reads one record at the stream's position into a new pathway (not added to db).
  static DTIPathway* loadPathwayPDB(std::istream& is, DTIPathwayDatabase* db, bool applyXform);
  // The record reader of the whole-file readers (also those of later
  // revisions): one record at in's position that must end by limit, with
  // db's statistics (perPoint: the indices of its per-point ones) and, with
  // xform, each point placed by it. Null, with the reason in err, for a
  // record that does not fit or is inconsistent; nothing is allocated for a
  // count before it is checked against the bytes up to limit. With blocks,
  // the points and per-point values go to slices of the reader's blocks.
  static std::unique_ptr<DTIPathway> readPdbRecord(DTIStreamInput& in, std::uint64_t limit,
                                                   const DTIPathwayDatabase& db, const std::vector<int>& perPoint,
                                                   const double* xform, std::string& err,
                                                   DTIPathwayRecordCodec::Blocks* blocks = nullptr);
  // The sizes of the records a reader read, beside the pathways read from
  // them: those whose header is longer than usual (for S statistics,
  // numPerPoint of them per point) are noted, the others follow from their
  // point counts.
  class RecordSizes {
   public:
    RecordSizes(std::uint64_t first, int S, std::size_t numPerPoint) : _first(first), _S(S), _numPerPoint(numPerPoint) {}
    // The next record: its point count and its size in bytes.
    void add(int numPoints, std::uint64_t bytes);
    std::uint64_t first() const { return _first; }
    // The size of record i of numPoints points, asked in order (next: the
    // caller's cursor into the noted ones, starting at 0).
    std::uint64_t bytesOf(std::size_t i, int numPoints, std::size_t& next) const {
      if (next < _unusual.size() && _unusual[next].first == i) return _unusual[next++].second;
      return usualSize(numPoints);
    }

   private:
    std::uint64_t usualSize(int numPoints) const;
    std::uint64_t _first;
    int _S;
    std::size_t _numPerPoint;
    std::size_t _count = 0;
    std::vector<std::pair<std::size_t, std::uint64_t>> _unusual;
  };
  // After the records of a version-2 file, read into pathways, whether they
  // end where the offset table begins (tableAt, where in stands) and the
  // table holds where each began; false with the reason.
  static bool offsetTableMatches(DTIStreamInput& in, const std::vector<std::unique_ptr<DTIPathway>>& pathways,
                                 const RecordSizes& sizes, std::uint64_t tableAt, std::string& why);
  // Appends the records of a file to db (all of them or none). False when
  // the file is unreadable, corrupt or has another statistic count.
  static bool loadAndAppendDatabasePDB(DTIPathwayDatabase* db, std::istream& is, bool buildRapid, double* acpc);
  // loadDatabasePDB into db, or into a new database when db is null.
  static DTIPathwayDatabase* loadAndAppendDatabasePDB2(std::istream& is, DTIPathwayDatabase* db, bool unused,
                                                       double* acpc, double* voxel);
  // Appends db's (selected) pathways to an existing version-2 file with the
  // same statistics, in place. Reads only the header, the count and the
  // offset table; refuses a file whose count and table disagree. The old
  // count, length and table are kept in a synced undo record beside the file
  // until the new count is synced (DTIPdbAppendJournal), and a record left by
  // an earlier append is settled first. False, with the file as it was, on
  // any refusal or failure.
  static bool appendDatabaseFile(DTIPathwayDatabase* db, const char* path, DTIPathwaySelection* sel);
  // Whether a version-2 file's pathway count and offset table describe its
  // records (files of other versions pass); false with the reason.
  static bool countAndTableAgree(const char* path, std::string& why);
  // Writes a file holding db's header part and no pathways.
  static bool openDatabase(DTIPathwayDatabase* db, const char* path);
  // Writes count 64-bit offsets at the end of a file.
  static bool appendFileOffsetsToDatabaseFile(int count, const std::uint64_t* offsets, const char* path);
  // Writes db to path in the format its name chooses (".Bfloat", ".SBfloat",
  // else .pdb). first truncates; otherwise a float stream is appended to.
  // Whole-file writes go to a temporary file that replaces the target only
  // once complete. False (with a message) on any failure.
  static bool saveDatabaseAny(DTIPathwayDatabase* db, bool first, std::string path, double* acpc,
                              DTIPathwaySelection* sel, bool unused);
  // saveDatabaseAny's file handling with the record writers given, so that a
  // later file revision reuses it with writers of its own.
  using PdbWriter = bool (*)(DTIPathwayDatabase* db, std::ostream& os, double* acpc, DTIPathwaySelection* sel);
  using FloatStreamWriter = bool (*)(DTIPathwayDatabase* db, std::ostream& os, DTIPathwaySelection* sel,
                                     bool compressed, bool verbose);
  static bool saveDatabaseAnyWith(PdbWriter writePdb, FloatStreamWriter writeStream, DTIPathwayDatabase* db,
                                  bool first, const std::string& path, double* acpc, DTIPathwaySelection* sel);

  // One header record, byte for byte (528 and 516 bytes).
  static bool writeStatHeader(const DTIPathwayStatisticHeader& h, std::ostream& os);
  static bool writeAlgoHeader(const DTIPathwayAlgorithmHeader& h, std::ostream& os);
  static bool readStatHeader(DTIPathwayStatisticHeader& h, std::istream& is);
  static bool readAlgoHeader(DTIPathwayAlgorithmHeader& h, std::istream& is);
  // The whole of an open file as an in-memory stream; null when the file is
  // not open or holds no bytes.
  static std::unique_ptr<std::istringstream> FileToString(std::ifstream& is);

  // ---- float streams ----------------------------------------------------
  // Float-encoded counts above this are refused: floats hold integers
  // exactly only up to 2^24, and no pathway comes near it.
  static constexpr std::uint32_t maxStreamCount = 1u << 24;
  // A compressed record expands to at most this many points per control
  // point (the writer stores about one per ten), so that a short record
  // cannot demand a huge pathway.
  static constexpr std::uint32_t maxPointsPerControlPoint = 100;
  // Record reader results.
  static constexpr int streamEnd = -1;      // end of file before a record
  static constexpr int streamCorrupt = -2;  // a corrupt or truncated record (message written)

  static bool savePathwayBFLOAT(DTIPathway* p, std::ostream& os, bool compressed);
  // Writes every (selected) pathway as a record.
  static bool saveDatabaseBFLOAT(DTIPathwayDatabase* db, std::ostream& os, DTIPathwaySelection* sel,
                                 bool compressed, bool verbose);
  // Appends the points of the next record to p: 0, streamEnd, or
  // streamCorrupt (p unchanged, stream left failed so that reading stops).
  static int loadPathwayBFLOAT(DTIPathway* p, std::istream& is, bool compressed, bool camino);
  // Reads up to count records (count < 0: to the end) into db. The number of
  // records added, or -1 when a corrupt record stopped the reading (the
  // records before it stay added).
  static int loadAndAppendDatabaseBFLOAT(DTIPathwayDatabase* db, std::istream& is, int count, bool compressed,
                                         bool camino);
  // A new database with the default algorithm headers and up to count
  // records; null when a corrupt record is met.
  static DTIPathwayDatabase* loadDatabaseBFLOAT(std::istream& is, int count, bool compressed, bool camino);
  // Reads the next record and keeps points first..last (negative: the ends).
  static int loadPathwaySegmentBFLOAT(DTIPathway* p, std::istream& is, short first, short last, bool compressed);

  // ---- B-spline compression ------------------------------------------------
  // A new pathway holding the control points of a cubic least-squares
  // B-spline fitted to p with about ratio control points per point (at least
  // 5; pathways of fewer points are copied). With maxError >= 0 the fewest
  // control points whose maximum error stays within maxError are used.
  static DTIPathway* CompressPathway(const DTIPathway* p, float ratio, float maxError);
  // Appends n points of the B-spline with ctrl's points as control points to
  // out; with 4 control points or fewer, copies of them. False for a degree
  // the control points cannot carry.
  static bool DecompressPathway(DTIPathway* out, const DTIPathway* ctrl, unsigned int n, unsigned int degree);
  // The same on bare point lists: appends to out.
  static bool DecompressPoints(const std::vector<Vector3<float>>& ctrl, unsigned int n, unsigned int degree,
                               std::vector<Vector3<float>>& out);
  static bool DecompressPoints(const DTIPathwayInterface::PointList& ctrl, unsigned int n, unsigned int degree,
                               DTIPathwayInterface::PointList& out);
  // Mean, RMS and maximum distance between the decompressed and the full
  // points; false when the counts differ or there are no points.
  static bool CalculateError(const DTIPathway* compressed, const DTIPathway* full, float& mean, float& rms,
                             float& max);

  // An open uniform B-spline curve given by its control points, evaluated
  // with the same basis and arithmetic as a fitted Wm5::BSplineCurveFit, so
  // that a curve made from a fit's control points matches it to the bit.
  class BSplineCurve {
   public:
    // Null unless dimension >= 1 and 1 <= degree < controlCount.
    static std::unique_ptr<BSplineCurve> create(int dimension, int degree, int controlCount,
                                                const float* controlData);
    ~BSplineCurve();
    // position receives dimension values; t is clamped to [0, 1].
    void GetPosition(float t, float* position) const;
    int GetControlQuantity() const { return _count; }
    int GetDegree() const { return _degree; }

   private:
    BSplineCurve(int dimension, int degree, int controlCount, const float* controlData);
    int _dimension;
    int _degree;
    int _count;
    std::vector<float> _control;
    std::unique_ptr<Wm5::BSplineFitBasis<float>> _basis;
  };

 protected:
  // The float-stream database readers for a record layout, shared with the
  // later revision's layouts.
  static int appendStreamRecords(DTIPathwayDatabase* db, std::istream& is, int count,
                                 DTIFloatRecordReader::Layout layout);
  static DTIPathwayDatabase* loadStreamDatabase(std::istream& is, int count, DTIFloatRecordReader::Layout layout);
};
