// The version-less pathway database of the older tools, in host byte order
// (little-endian here), without magic or version word:
//
//   int32 H = 68 + 520 S | 3 x int32 scene dimension | 3 x float64 voxel size |
//   3 x float64 origin (voxel units) | int32 S | S statistic headers (520 B) |
//   at H: int32 N | N records
//
// Record (the .pdb version-2 record, DTIPathwayRecordCodec): int32 R = 12 + 8 S | int32 P | int32 algorithm id | int32 seed
// index | S x float64 path statistics | (at 4 + R) P x 3 float64 points in
// mm | per statistic with the per-point flag, P x float64.
//
// The one-statistic side files: int32 N then N float64 (per pathway), or
// int32 T (all points) then T float64 (per point; 0 for a statistic without
// per-point values).
//
// Readers check every count, size and offset against the bytes that remain
// before using it; a bad file gives a one-line message and a null (or
// unchanged) database. Writers check every write and close and report
// failure; whole-file saves by name replace the file only when complete.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "DTIPathwayRecordCodec.h"
#include "legacy/pathlib/DTIPathwayDatabase.h"
#include "legacy/pathlib/DTIScalarVolume.h"

namespace legacy {

class DTIPathwayIO {
 public:
  static constexpr std::uint64_t headerSize(int numStats) { return 68u + 520u * static_cast<std::uint64_t>(numStats); }
  static constexpr std::uint64_t recordHeaderSize(int numStats) { return DTIPathwayRecordCodec::headerSize(numStats); }

  // The whole file: header (db's scene dimension and voxel size, the origin,
  // db's statistic headers), N, every record. False when a write failed.
  static bool saveDatabase(const DTIPathwayDatabase* db, const double* origin, std::ostream& out);
  static bool saveDatabase(const DTIPathwayDatabase* db, const double* origin, const char* name);

  // Brings a file that holds the first k of db's pathways up to date: writes
  // the records of pathways k..n-1 after the k-th record, then the count n at
  // H, so that a write cut short leaves the file as it was (k records; bytes
  // past the last counted record are ignored by the readers). Refuses, leaving
  // the file unchanged, a file that cannot be opened, one of another
  // statistic count, and a count k below 0 or above n. The volume and origin
  // play no part.
  static bool appendDatabaseFile(const DTIPathwayDatabase* db, const DTIScalarVolume* fa, const double* origin,
                                 const char* name);

  // A new database from a whole file, the file's origin written to origin;
  // null on a bad file.
  static std::unique_ptr<DTIPathwayDatabase> loadDatabase(std::istream& in, double* origin,
                                                          bool buildCollisionModels);
  // Appends a file's pathways to db (all or none): false, db unchanged, for a
  // file of another statistic count or a bad file.
  static bool loadAndAppendDatabase(DTIPathwayDatabase* db, std::istream& in, double* origin,
                                    bool buildCollisionModels);

  // The file of saveDatabase holding the given pathways (in their order)
  // instead of the database's.
  static bool saveDatabaseGroup(const DTIPathwayDatabase* db, const double* origin,
                                const std::vector<std::shared_ptr<DTIPathway>>& group, std::ostream& out);
  // A whole file as a list of pathways and the file's statistic headers;
  // false, with both untouched, on a bad file.
  static bool loadDatabaseAsVector(std::istream& in, double* origin, DTIStatisticHeaderList& headers,
                                   std::vector<std::shared_ptr<DTIPathway>>& out);
  // Appends a file's pathways to the list when it holds as many statistics
  // as headers (all or none).
  static bool loadAndAppendDatabaseAsVector(const DTIStatisticHeaderList& headers, std::istream& in, double* origin,
                                            std::vector<std::shared_ptr<DTIPathway>>& out);

  // Side files of statistic statIndex. An index not below S prints "Stat ID
  // past limit. Unable to write file." and writes nothing (by name: creates
  // no file).
  static bool savePerPathwayStatFile(const DTIPathwayDatabase* db, unsigned statIndex, std::ostream& out);
  static bool savePerPointPathwayStatFile(const DTIPathwayDatabase* db, unsigned statIndex, std::ostream& out);
  static bool savePerPathwayStatFile(const DTIPathwayDatabase* db, unsigned statIndex, const char* name);
  static bool savePerPointPathwayStatFile(const DTIPathwayDatabase* db, unsigned statIndex, const char* name);

  // One record with db's statistic headers; per-point values are written as
  // P values each, whatever the pathway holds (missing ones as 0), so that a
  // record always reads back as written.
  static bool savePathway(const DTIPathwayInterface* p, const DTIPathwayDatabase* db, std::ostream& out);
  // One record at the stream's position; null for a bad record.
  static std::unique_ptr<DTIPathway> loadPathway(std::istream& in, const DTIPathwayDatabase* db);
};

}  // namespace legacy
