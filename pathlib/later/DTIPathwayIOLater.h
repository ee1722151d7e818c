// Readers and writers of the later revision of the pathway database formats.
//
// Version 3 of the .pdb file keeps the header part of version 2 (with the
// version word 3) and then stores the pathways column by column: the pathway
// count, every point count, all points, each statistic as one block of
// per-pathway values, and each per-point statistic as one block of per-point
// values. It has no record headers and no offset table. One reader accepts
// files of versions 2 and 3, into a new database or one that already holds
// pathways.
//
// Float streams are written in the Camino record layout (point count, the
// pathway's id, then the points; no statistics), and compressed records of
// that layout (point count, id, control point count, control points) can be
// read back.
//
// Everything not declared here is the earlier revision's (DTIPathwayIO).
// Failures are reported to the caller with a one-line message on the error
// stream; every count read from a file is checked against the bytes that
// remain before anything is allocated for it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "DTIPathwayIO.h"

class DTIPathwayIOLater : public DTIPathwayIO {
 public:
  static constexpr int pdbVersion3 = 3;

  // What one .pdb read did.
  enum class LoadResult {
    Loaded,            // the file's pathways were added
    StatisticsDiffer,  // the file's statistics are not the database's; nothing added
    OtherVersion,      // neither version 2 nor 3; nothing added
    Corrupt,           // unreadable or inconsistent; nothing added, null returned
  };

  // ---- .pdb ----------------------------------------------------------------
  // Writes a whole version-3 file. acpc (three doubles, null means zero) is
  // raised by half of every set voxel size; the stored transform is the
  // identity translated by minus the raised acpc. Fails, writing nothing,
  // when the database has no algorithm header. Null pathway slots are not
  // written.
  static bool saveDatabasePDB(DTIPathwayDatabase* db, std::ostream& os, double* acpc, DTIPathwaySelection* sel);

  // Reads a file of version 2 or 3 into db, or into a new database when db is
  // null. With voxel, the voxel size is set and half of it added to acpc (the
  // caller's array). The file's transform plus acpc becomes the database's
  // transform and places every point read. Returns the database read into:
  // db itself when the file's statistics differ from db's or its version is
  // neither 2 nor 3 (nothing added); null for a corrupt or truncated file
  // (db is then left as it was) or, with no db given, for a version the
  // reader does not know. result, when given, tells which.
  static DTIPathwayDatabase* loadAndAppendDatabasePDB(std::istream& is, DTIPathwayDatabase* db, bool unused,
                                                      double* acpc, double* voxel, LoadResult* result = nullptr);
  // Reads a version-3 body (the stream is just after the version word) into
  // db, placing the points with db's transform. All or nothing.
  static bool loadDatabasePDB2Ver3(std::istream& is, DTIPathwayDatabase* db, bool unused);
  // Reads a version-2 body whose pathway count is at stream offset h into db.
  // All or nothing.
  static bool loadDatabasePDB2Ver2(std::istream& is, DTIPathwayDatabase* db, bool applyXform, unsigned int h);

  // Appends db's (selected) pathways to an existing file with the same
  // statistics. A version-2 file grows in place (DTIPathwayIO); a version-3
  // file is merged with them and rewritten through a temporary file that
  // replaces it only once complete. False, with the file unchanged, on any
  // refusal or failure.
  static bool appendDatabaseFile(DTIPathwayDatabase* db, const char* path, DTIPathwaySelection* sel);

  // The version word of a .pdb file (2, 3, ...), or -1 with the reason in
  // error when the file cannot be read or is not a pathway database.
  static int pdbFileVersion(const std::string& path, std::string& error);

  // As DTIPathwayIO::saveDatabaseAny, writing version 3 for .pdb names and
  // Camino-layout records for float streams.
  static bool saveDatabaseAny(DTIPathwayDatabase* db, bool first, std::string path, double* acpc,
                              DTIPathwaySelection* sel, bool unused);

  // ---- float streams ---------------------------------------------------------
  // One record: without camino the default or compressed layout of
  // DTIPathwayIO; with camino n, the pathway's id, and the points (or the
  // control point count and the control points when compressed).
  static bool savePathwayBFLOAT(DTIPathway* p, std::ostream& os, bool compressed, bool camino);
  // Writes every (selected) pathway as a Camino-layout record.
  static bool saveDatabaseBFLOAT(DTIPathwayDatabase* db, std::ostream& os, DTIPathwaySelection* sel, bool compressed,
                                 bool verbose);
  // As DTIPathwayIO::loadPathwayBFLOAT, and with both flags set the
  // compressed Camino layout (the record's id is passed over).
  static int loadPathwayBFLOAT(DTIPathway* p, std::istream& is, bool compressed, bool camino);
  static int loadAndAppendDatabaseBFLOAT(DTIPathwayDatabase* db, std::istream& is, int count, bool compressed,
                                         bool camino);
  static DTIPathwayDatabase* loadDatabaseBFLOAT(std::istream& is, int count, bool compressed, bool camino);
};
