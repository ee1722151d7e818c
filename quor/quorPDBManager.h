// Access to a pathway database cut into partitions (.Bfloat or .SBfloat
// files that differ in a number): pathways by id, a cursor-driven scan of a
// partition, the model's id file, and the sub-fascicles of a pathway that a
// search may add to a model.
//
// Partition n of the root /data/run_0.SBfloat is /data/run_<n>.SBfloat: the
// root's text up to its last "_", n, "." and the root's extension.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DTIPathway.h"
#include "quorData.h"
#include "quorPID.h"
#include "quorPartitionStream.h"
#include "quorVoxFasc.h"

class quorPDBManager {
 public:
  struct FascInfo {
    float fScore = 0.0f;
    quorPID pid;
  };
  // How the last single read or scan step ended.
  enum class ReadStatus {
    Ok,
    End,          // no record at the offset: the end of the partition
    NoFile,       // the partition file is missing
    Unreadable,   // the partition file is there but cannot be opened (a folder, its mode)
    Corrupt,      // a corrupt or truncated record
    BadSegment,   // the id's segment does not fit its record
    OffsetRange,  // the next record of a scan starts beyond what an id can name
  };
  // Offsets an id (and the index) can name: record starts up to this.
  static constexpr std::uint64_t maxOffset = 0xFFFFFFFFull;

  quorPDBManager();
  explicit quorPDBManager(const std::string& root);
  ~quorPDBManager();
  quorPDBManager(const quorPDBManager&) = delete;
  quorPDBManager& operator=(const quorPDBManager&) = delete;

  void setPDBRoot(const std::string& root);
  std::string getPDBFilename(int n) const;

  // The segment the id names, read through the manager's open partition, or
  // null (see lastStatus()). next receives the position after the read, or
  // the largest value after a failed read (not written when the partition
  // cannot be opened).
  std::unique_ptr<DTIPathway> getPathwayByPID(quorPID id, std::uint64_t* next = nullptr);
  // One entry per id, null where it cannot be read; uses a stream of its own.
  std::vector<std::unique_ptr<DTIPathway>> getPathwayByPID(const std::vector<quorPID>& ids) const;

  // The cursor names the whole pathway at the start of partition file.
  void initIncPDBAccess(short file, quorPID& cursor);
  // The pathway at the cursor; on success the cursor moves past it. Null at
  // the end of the partition (lastStatus() End; NoFile or Unreadable when it
  // cannot be opened, lastError() naming it and the system's reason) and
  // when the scan cannot go on: a corrupt record, or a next
  // record beyond what an id can name (Corrupt, OffsetRange; lastError()
  // names the partition and the offset).
  std::unique_ptr<DTIPathway> getNextIncPDBPathway(quorPID& cursor);
  // Opens partition n for the reads by id (it stays open); false, with
  // lastStatus() NoFile or Unreadable and lastError(), when it cannot be.
  bool openPartitionFile(int n) { return openPartition(n) != nullptr; }
  ReadStatus lastStatus() const { return _lastStatus; }
  const std::string& lastError() const { return _lastError; }

  // Replaces the id list by the ids of an id file: count > 0 at most count,
  // count < 0 all, count 0 none. A missing file leaves the list as it was
  // and returns true; a file whose size is not a multiple of 10 bytes, or one
  // that is there but cannot be read (a folder, a mode the user lacks), is
  // refused with a message naming it and the system's reason: false, list
  // unchanged.
  bool loadPIDFile(const char* name, int count);
  // Entry i of the id list, NOFASC when i is beyond it.
  quorPID getPathwayPID(unsigned int i) const;
  std::size_t getNumPathwayPIDs() const { return _vFInfo.size(); }
  void clearPathwayPIDs() { _vFInfo.clear(); }

  // The full voxelisation of a pathway (thin when diameter <= 0, else tube;
  // point by point, not merged) and the anchor labels of its points: k for
  // an anchor of the k-th run of at least two anchors, else 0.
  static void voxelizeMarkSub(quorVoxFasc& vf, std::vector<unsigned int>& vVoxType, const DTIPathway* pathway,
                              const quorData& I, float diameter);
  // Appends the id of every sub-fascicle of pid's pathway: anchor pairs of
  // one run at least minpts points apart. Nothing for an empty voxelisation
  // or for pairs beyond what an id can name.
  static void findAllSubFasc(std::vector<quorPID>& out, const quorPID& pid, const quorVoxFasc& vf,
                             const std::vector<unsigned int>& vVoxType, const quorData& I, int minpts,
                             float diameter);
  // The voxelised sub-fascicle pid names, cut from the full voxelisation of
  // its pathway and merged. False (with a warning) for NOFASC, an empty
  // voxelisation, or an id whose range is out of the pathway, reversed or
  // holds no entries.
  static bool getSubFascFromFasc(quorVoxFasc& out, const quorPID& pid, const quorVoxFasc& full, float diameter);

 private:
  // An open partition file. Every partition read by id stays open, so that a
  // model whose ids alternate between partitions (after an election) reads
  // each through one stream.
  struct Partition {
    std::string name;
    bool compressed = false;
    quorPartitionStream stream;
  };
  void closePartitions();
  // The open partition n, opened on first use; null (with the warning) when
  // it cannot be opened.
  Partition* openPartition(int n);

  std::string _strPrefix;
  std::string _strExt;
  std::vector<FascInfo> _vFInfo;
  std::map<int, std::unique_ptr<Partition>> _partitions;
  // A scan whose last record ends beyond maxOffset cannot move its cursor
  // there; the next step of that scan then reports the end.
  int _nIncEndFile = -1;
  std::uint32_t _nIncEndOffset = 0;
  ReadStatus _lastStatus = ReadStatus::Ok;
  std::string _lastError;
};
