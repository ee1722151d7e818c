/*
 * Resolves ids to pathways held in numbered partition files, and works out which stretches of a
 * pathway may be used as fascicles of their own. Single reads and scan steps go through
 * openPartition, which keeps streams open in a map, and getPathwayByPID, which records the outcome
 * for lastStatus() and lastError(). A scan is started by initIncPDBAccess and then advanced by
 * getNextIncPDBPathway, which moves the caller's cursor. The static functions form a chain without
 * manager state: voxelizeMarkSub labels anchors, findAllSubFasc turns the labels into ids, and
 * getSubFascFromFasc cuts such an id out of the same full voxelisation.
 */
#include "quorPDBManager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>

#include "DTIPathwayIO.h"
#include "quorFileCheck.h"
#include "quorStop.h"

namespace {

constexpr int kFasciclePathwayAlgorithm = 2;

// The leading dot matters: "SBfloat" itself contains "Bfloat", so run_3.SBfloat counts as
// compressed and run_3.Bfloat does not. The result picks the decoding the loader is asked for.
bool isCompressedName(const std::string& name) { return name.find(".SBfloat") != std::string::npos; }

std::unique_ptr<DTIPathway> newPathway() { return std::make_unique<DTIPathway>(kFasciclePathwayAlgorithm); }

}  // namespace

quorPDBManager::quorPDBManager() = default;

quorPDBManager::quorPDBManager(const std::string& root) { setPDBRoot(root); }

quorPDBManager::~quorPDBManager() { closePartitions(); }

// Open streams go first because the map is keyed by partition number alone: a stream kept from the
// old root would answer for the new one. A root without "." becomes the extension as a whole, and
// one without "_" gives an empty prefix. An extension of neither kind is reported, but the root is
// still set.
void quorPDBManager::setPDBRoot(const std::string& root) {
  closePartitions();
  const std::size_t dot = root.rfind('.');
  _strExt = dot == std::string::npos ? root : root.substr(dot + 1);
  const std::size_t underscore = root.rfind('_');
  _strPrefix = underscore == std::string::npos ? std::string() : root.substr(0, underscore + 1);
  if (_strExt.find("SBfloat") == std::string::npos && _strExt.find("Bfloat") == std::string::npos)
    std::cerr << "########## Error: PDB file must be Bfloat or SBfloat! ##############\n";
}

std::string quorPDBManager::getPDBFilename(int n) const {
  return _strPrefix + std::to_string(n) + "." + _strExt;
}

void quorPDBManager::closePartitions() { _partitions.clear(); }

// The map owns the partition through a unique_ptr, so the returned pointer stays valid while other
// partitions are opened, until this entry is erased or the map is cleared.
quorPDBManager::Partition* quorPDBManager::openPartition(int n) {
  auto at = _partitions.find(n);
  if (at != _partitions.end()) return at->second.get();
  auto p = std::make_unique<Partition>();
  p->name = getPDBFilename(n);
  quorFileCheck why;
  // The entry is added to the map after a successful open, so a failure leaves nothing behind and
  // a later call tries the file again.
  if (!p->stream.open(p->name, &why)) {
    std::cerr << "Warning: Could not find PDB file: " << p->name << "\n";
    _lastStatus = why.missing() ? ReadStatus::NoFile : ReadStatus::Unreadable;
    _lastError = "Cannot open the partition " + p->name + ": " + why.reason() + ".";
    return nullptr;
  }
  p->compressed = isCompressedName(p->name);
  return _partitions.emplace(n, std::move(p)).first->second.get();
}

// Status and error text describe this call alone: the text is cleared first, and the status is set
// on each way out, by openPartition when the file cannot be opened.
std::unique_ptr<DTIPathway> quorPDBManager::getPathwayByPID(quorPID id, std::uint64_t* next) {
  _lastError.clear();
  Partition* part = openPartition(id.FileNum);
  if (!part) return nullptr;
  quorPartitionStream& in = part->stream;
  auto p = newPathway();
  const std::uint64_t size = in.size();
  in.seek(id.nFileOffset);
  const int r = DTIPathwayIO::loadPathwaySegmentBFLOAT(p.get(), in, id.sID1, id.sID2, part->compressed);
  if (r != 0) {
    // The loader's failure code alone does not tell the end of the file from damage, so the offset
    // is compared with the file size first. A read at or past the size is the normal end of a scan
    // and leaves the error text empty.
    if (id.nFileOffset >= size) {
      _lastStatus = ReadStatus::End;
    } else if (r == DTIPathwayIO::streamCorrupt) {
      _lastStatus = ReadStatus::Corrupt;
      _lastError = "Partition " + part->name + ": corrupt pathway record at byte " +
                   std::to_string(id.nFileOffset) + ".";
    } else {
      _lastStatus = ReadStatus::BadSegment;
      _lastError = "Partition " + part->name + ": the record at byte " + std::to_string(id.nFileOffset) +
                   " does not hold the segment of " + id.getString() + ".";
    }
    // The next read opens the partition again.
    _partitions.erase(id.FileNum);
    if (next) *next = std::numeric_limits<std::uint64_t>::max();
    return nullptr;
  }
  if (next) *next = in.position();
  _lastStatus = ReadStatus::Ok;
  return p;
}

// Works without the shared partitions and leaves lastStatus() and lastError() alone; failures show
// as null entries and warnings. Results keep the positions of their ids. One file is open at a
// time, so the order of ids sets the cost: partitions 0, 0, 1 take two opens, 0, 1, 0 take three.
std::vector<std::unique_ptr<DTIPathway>> quorPDBManager::getPathwayByPID(const std::vector<quorPID>& ids) const {
  std::vector<std::unique_ptr<DTIPathway>> out(ids.size());
  quorPartitionStream in;
  int open = -1;
  bool compressed = false;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const quorPID& id = ids[i];
    if (open < 0 || id.FileNum != open) {
      in.close();
      open = -1;
      const std::string name = getPDBFilename(id.FileNum);
      if (!in.open(name)) {
        std::cerr << "Warning: Could not find PDB file: " << name << "\n";
        return out;
      }
      open = id.FileNum;
      compressed = isCompressedName(name);
    }
    auto p = newPathway();
    // The seek also clears the stream state, so a record that failed before this one does not make
    // this read fail.
    in.seek(id.nFileOffset);
    if (DTIPathwayIO::loadPathwaySegmentBFLOAT(p.get(), in, id.sID1, id.sID2, compressed) != 0) {
      std::cerr << "Warning: Failure loading pathway!!\n"
                << "PID: " << id.getString() << "\n";
      continue;
    }
    out[i] = std::move(p);
  }
  return out;
}

// Segment -1, -1 stands for the whole pathway. The manager remembers one scan end, and starting a
// scan forgets it, so that a partition can be scanned again from its start.
void quorPDBManager::initIncPDBAccess(short file, quorPID& cursor) {
  cursor = quorPID(file, 0, -1, -1);
  _nIncEndFile = -1;
}

std::unique_ptr<DTIPathway> quorPDBManager::getNextIncPDBPathway(quorPID& cursor) {
  // True after the step that returned a last record ending beyond maxOffset. The cursor still
  // names that record, and without this test it would be returned again and again.
  if (cursor.FileNum == _nIncEndFile && cursor.nFileOffset == _nIncEndOffset) {
    _lastStatus = ReadStatus::End;
    _lastError.clear();
    return nullptr;
  }
  std::uint64_t next = 0;
  std::unique_ptr<DTIPathway> p = getPathwayByPID(cursor, &next);
  if (!p) return nullptr;
  // A record may start within 32 bits and end beyond them. Say one starts at 4294967000 and ends
  // at 4294967400: if the file ends there too, it is the last one and is returned; if the file is
  // longer, the step gives null with OffsetRange and the cursor stays. The at() lookup finds its
  // entry because a successful read leaves the partition open.
  if (next > maxOffset) {
    const Partition* part = _partitions.at(cursor.FileNum).get();
    if (next < part->stream.size()) {
      _lastStatus = ReadStatus::OffsetRange;
      _lastError = "Partition " + part->name + " goes on beyond byte " + std::to_string(maxOffset) +
                   ": the record after the one at byte " + std::to_string(cursor.nFileOffset) +
                   " cannot be named by a 32-bit offset.";
      return nullptr;
    }
    // The last record ends beyond what the cursor can hold: remember the end.
    _nIncEndFile = cursor.FileNum;
    _nIncEndOffset = cursor.nFileOffset;
    return p;
  }
  // After the last record the cursor equals the file size, and the next step gets End from
  // getPathwayByPID.
  cursor.nFileOffset = static_cast<std::uint32_t>(next);
  return p;
}

// The list is replaced after the bytes have been read in full, which is why the failures above
// that point leave it unchanged.
bool quorPDBManager::loadPIDFile(const char* name, int count) {
  quorFileCheck why;
  const quorFileCheck::FilePtr in = quorFileCheck::open(name, why);
  if (why.missing()) return true;
  const auto unreadable = [name](const std::string& reason) {
    std::cerr << "Cannot read the id file " << name << ": " << reason << ".\n";
    return false;
  };
  if (!in) return unreadable(why.reason());
  struct stat st;
  if (::fstat(::fileno(in.get()), &st) != 0) return unreadable(std::strerror(errno));
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  // The whole file must divide into records, even when count asks for fewer. With 50 bytes and
  // count 3, the check passes on 5 records and 30 bytes are read.
  if (size % quorPID::recordSize != 0) {
    std::cerr << "Id file " << name << " holds " << size
              << " bytes, not a whole number of 10-byte ids: refused.\n";
    return false;
  }
  std::uint64_t records = size / quorPID::recordSize;
  if (count >= 0) records = std::min<std::uint64_t>(records, static_cast<std::uint64_t>(count));
  std::vector<unsigned char> bytes(static_cast<std::size_t>(records * quorPID::recordSize));
  // fread reports a short count both for an error and for a file that ended early. Clearing errno
  // first lets the message tell the two apart.
  errno = 0;
  if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), in.get()) != bytes.size())
    return unreadable(errno ? std::strerror(errno) : "it ended before its size");
  _vFInfo.clear();
  _vFInfo.reserve(static_cast<std::size_t>(records));
  for (std::size_t r = 0; r < records; ++r) {
    FascInfo f;
    f.pid = quorPID::decode(bytes.data() + r * quorPID::recordSize);
    _vFInfo.push_back(f);
  }
  return true;
}

quorPID quorPDBManager::getPathwayPID(unsigned int i) const {
  return i < _vFInfo.size() ? _vFInfo[i].pid : quorPID();
}

// Walks the points once, with the current run's label and its number of anchors so far. A break is
// a point that fails to voxelise, lies outside the volume or is masked. With anchors at 2 and 5, a
// break at 7, an anchor at 9, a break at 10 and anchors at 12 and 15, the labels are 1, 1, 0, 2, 2
// and the other points get 0.
void quorPDBManager::voxelizeMarkSub(quorVoxFasc& vf, std::vector<unsigned int>& vVoxType, const DTIPathway* pathway,
                                     const quorData& I, float diameter) {
  if (!pathway) return;
  const bool tube = diameter > 0.0f;
  const unsigned int n = static_cast<unsigned int>(pathway->getNumPoints());
  vf.init(tube ? nullptr : pathway);
  vVoxType.assign(n, 0);
  unsigned int label = 1;
  unsigned int anchors = 0;
  unsigned int lastAnchor = 0;
  for (unsigned int i = 0; i < n; ++i) {
    bool ok;
    // A tube is built from pairs of neighbouring points, so the last point starts no pair and
    // counts as voxelised.
    if (tube)
      ok = i + 1 < n ? vf.voxelizePointPair3(pathway, i, I, diameter) : true;
    else
      ok = vf.voxelizePoint(pathway, i, I);
    quorVoxel v;
    // The order of the tests matters: v holds a voxel once the conversion has succeeded, and the
    // mask is looked up with it.
    const bool brk = !ok || !I.convertMM2SubVolInd(pathway->points()[i], v) || I.isMasked(v[0], v[1], v[2]);
    if (brk) {
      // A run of two or more anchors uses up its label. A lone anchor is reset to 0, so the next
      // run can take the same label without the two being joined.
      if (anchors >= 2)
        ++label;
      else if (anchors == 1)
        vVoxType[lastAnchor] = 0;
      anchors = 0;
      continue;
    }
    // With a grey matter volume its voxels are the anchors; without one, the two ends of the
    // pathway are.
    const bool anchor = I.volGM ? I.isUserGM(v[0], v[1], v[2]) : (i == 0 || i + 1 == n);
    if (anchor) {
      vVoxType[i] = label;
      lastAnchor = i;
      ++anchors;
    }
  }
}

void quorPDBManager::findAllSubFasc(std::vector<quorPID>& out, const quorPID& pid, const quorVoxFasc& vf,
                                    const std::vector<unsigned int>& vVoxType, const quorData&, int minpts,
                                    float diameter) {
  // An empty voxelisation carries no point count: no sub-fascicles.
  if (vf.vF.empty()) return;
  // Rebuilds the point count from the last entry's index. For 10 points a thin voxelisation ends
  // at index 9, giving 9 + 1; a tube ends at pair 8, giving 8 + 1 + 1. The check below then ties
  // the labels to this voxelisation, so both must come from one voxelizeMarkSub call with the same
  // diameter.
  const std::size_t nVPts = static_cast<std::size_t>(vf.vF.back()) + 1 + (diameter > 0.0f ? 1 : 0);
  QUOR_CHECK(vVoxType.size() == nVPts);

  std::vector<std::vector<int>> runs;
  unsigned int previous = 0;
  for (std::size_t i = 0; i < vVoxType.size(); ++i) {
    const unsigned int label = vVoxType[i];
    if (label == 0) continue;
    // Zeros between anchors do not end a run; a change of label does.
    if (runs.empty() || label != previous) runs.emplace_back();
    runs.back().push_back(static_cast<int>(i));
    previous = label;
  }
  for (const std::vector<int>& run : runs) {
    // A run still open at the pathway's last point can arrive here with a single anchor, which
    // forms no pair.
    if (run.size() < 2 || run.back() - run.front() < minpts - 1) continue;
    for (std::size_t a = 0; a < run.size(); ++a) {
      for (std::size_t b = a + 1; b < run.size(); ++b) {
        const int first = run[a], last = run[b];
        // With anchors 0, 4 and 10 and minpts 5, the pair 0-4 is dropped, while 0-10 and 4-10
        // become ids.
        if (last - first < minpts) continue;
        QUOR_CHECK(static_cast<std::size_t>(last) < nVPts);
        // Points beyond 16 bits cannot be named by an id.
        if (last > std::numeric_limits<std::int16_t>::max()) continue;
        out.emplace_back(pid.FileNum, pid.nFileOffset, static_cast<std::int16_t>(first),
                         static_cast<std::int16_t>(last));
      }
    }
  }
}

// The diameter must be the one full was made with, as it decides whether vF counts points or point
// pairs.
bool quorPDBManager::getSubFascFromFasc(quorVoxFasc& out, const quorPID& pid, const quorVoxFasc& full,
                                        float diameter) {
  if (pid == NOFASC) return false;
  QUOR_CHECK(full.vF.size() == full.vV.size() && full.vT.size() == full.vV.size() && full.vP.size() == full.vV.size());
  const bool tube = diameter > 0.0f;
  const long n = full.vF.empty() ? 0 : static_cast<long>(full.vF.back()) + 1 + (tube ? 1 : 0);
  const long first = std::max<long>(pid.sID1, 0);
  // Pair i joins points i and i + 1, so a tube's last pair is one before the last point. For
  // points 2 to 6 the entries run from 2 to 6 when thin and from 2 to 5 for a tube.
  const long last = tube ? static_cast<long>(pid.sID2) - 1 : static_cast<long>(pid.sID2);
  // vF of a full voxelisation ascends: the entries of points first..last.
  const auto o1 = std::lower_bound(full.vF.begin(), full.vF.end(), first);
  const auto o2 = std::upper_bound(full.vF.begin(), full.vF.end(), last);
  // A negative sID1 was taken as point 0 above, but a negative sID2 is refused here: the end has
  // to be given explicitly.
  const bool refused = n == 0 || pid.sID2 < 0 || pid.sID2 >= n || first >= last || o1 >= o2;
  if (refused) {
    std::cerr << "WARNING!!! Ignoring bad PID for SubFasc!!!!\n"
              << "pid: " << pid.getString() << "\n"
              << "nvpts: " << n << "\n"
              << "vfFull: \n";
    return false;
  }
  const std::size_t b = static_cast<std::size_t>(o1 - full.vF.begin());
  const std::size_t e = static_cast<std::size_t>(o2 - full.vF.begin());
  out.vV.assign(full.vV.begin() + b, full.vV.begin() + e);
  out.vT.assign(full.vT.begin() + b, full.vT.begin() + e);
  out.vP.assign(full.vP.begin() + b, full.vP.begin() + e);
  // The point indices are not carried over, so the result cannot serve as the full voxelisation in
  // another call.
  out.vF.clear();
  out.unique_vox();
  return true;
}
