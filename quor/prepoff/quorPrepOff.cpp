/*
 * Builds one voxel-group index per database partition: run loads the observation, gives the
 * subvolume's voxels group labels, passes the partition's pathways through a GroupIndexBuilder and
 * writes the offsets it gathered, group by group. The checks between the locks and the first write
 * each end in a vote of all ranks, so the processes leave together rather than wait for one that
 * has gone. Once writing has begun a failure is only remembered and becomes the exit status,
 * because the other ranks still head for the closing barrier. The labels must outlive the builder,
 * which keeps a reference to them.
 */
#include "quorPrepOff.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include <tclap/CmdLine.h>

#include "AtomicFileWriter.h"
#include "DTIVolumeIO.h"
#include "ProgressBar.h"
#include "quorAlg.h"
#include "quorCmdLine.h"
#include "quorFileCheck.h"
#include "quorStop.h"
#include "quorSubvolumeMap.h"

namespace quorPrepOff {

void parseCmdLine(CmdLine& cl, int argc, char** argv, quor::Comm& comm) {
  try {
    TCLAP::CmdLine cmd("Spatial indexing of pathway database.", ' ', "0.1");
    TCLAP::ValueArg<std::string> sub("s", "sub",
                                     "Only run QUOR on the subvolume, i.e. minx,maxx,miny,maxy,minz,maxz NO SPACES.",
                                     false, "", "coords", cmd);
    TCLAP::ValueArg<unsigned int> vox(
        "v", "vox", "Number of voxels per dimension per group,i.e., 3 will group 3x3x3 into a group.", false, 3,
        "unsigned int", cmd);
    TCLAP::ValueArg<std::string> vgimg("", "vgimg", "Voxel group volume filename.", false, "", "filename", cmd);
    TCLAP::ValueArg<std::string> mask("m", "mask", "Exclusion mask volume filename.", false, "", "filename", cmd);
    TCLAP::ValueArg<std::string> gm("g", "gm", "Gray matter volume filename.", false, "", "filename", cmd);
    TCLAP::ValueArg<std::string> vec("", "vec", "bvec filename.", true, "", "filename", cmd);
    TCLAP::ValueArg<std::string> val("", "val", "bval filename.", true, "", "filename", cmd);
    TCLAP::ValueArg<std::string> i0("0", "I0", "I0 volume filename.", true, "", "filename", cmd);
    TCLAP::ValueArg<std::string> raw("r", "raw", "Raw filename.", true, "", "filename", cmd);
    TCLAP::ValueArg<std::string> pdb("d", "pdb", "PDB root filename.", true, "", "filename", cmd);
    TCLAP::ValueArg<std::string> out("o", "output_dir", "Directory to store the PID files.", true, "", "filename",
                                     cmd);
    // The arguments register with cmd as they are constructed, so they all stand before the parse;
    // they live only inside this block, so their values are copied out here.
    quor::parseCommandLine(cmd, argc, argv, comm);
    cl.I0 = i0.getValue();
    cl.gm = gm.getValue();
    cl.mask = mask.getValue();
    cl.val = val.getValue();
    cl.vec = vec.getValue();
    cl.raw = raw.getValue();
    cl.pdb = pdb.getValue();
    cl.outDir = quor::withTrailingSlash(out.getValue());
    cl.vgimg = vgimg.getValue();
    cl.sub = quor::parseSubBoxUnsigned(sub.getValue());
    cl.vox = vox.getValue();
  } catch (TCLAP::ArgException& e) {
    quor::declarationFailed(e, comm);
  }
}

// Must run before the labels are made: they are sized by I.nDim, and a voxel-group image is cut by
// I.vSubCoords.
void init(quorData& I, const CmdLine& cl, quor::Comm& comm) {
  quor::seedFromClock(comm.rank(), comm.size(), comm.rank() == 0);
  if (comm.rank() == 0) std::cerr << "Loading observation parameters...\n";
  I.loadQVecs(cl.val, cl.vec);
  // The second argument is the tensor volume's place, for which this program has no option.
  I.loadVol(cl.raw, "", cl.I0, cl.mask, cl.gm, cl.sub);
}

namespace {

// The labels from a voxel-group image; null when none is named or it is
// missing, and null with error when it cannot be used (an image that is
// there but cannot be read or used, or whose cut is not the subvolume's grid).
std::unique_ptr<DTIVolume<int>> GetVGVolume(const std::string& vgimg, const quorData& I, std::string& error) {
  if (vgimg.empty()) return nullptr;
  int box[6];
  // The image is cut to the observation's own box, so that voxel (x, y, z) means the same place in
  // both.
  for (int a = 0; a < 6; ++a) box[a] = I.vSubCoords[a];
  DTIVolumeIO::LoadReport report;
  std::unique_ptr<DTIVolume<float>> image(
      DTIVolumeIO::loadScalarVolumeNifti(vgimg.c_str(), box, &report, DTIVolumeIO::Values::Mask));
  if (!image) {
    // Only a missing image means blocks; one that is there is refused (one
    // that cannot even be opened with the system's reason).
    const quorFileCheck file = quorFileCheck::of(vgimg);
    if (file.missing()) {
      std::cerr << "Warning: Could not read the voxel group image " << vgimg << "; using blocks.\n";
      return nullptr;
    }
    if (!file.readable())
      error = "Cannot read the voxel group image " + vgimg + ": " + file.reason() + ".";
    else if (!report.message.empty())
      error = "Cannot load the voxel group image: " + report.message;
    else
      error = "Cannot read the voxel group image " + vgimg + ".";
    return nullptr;
  }
  // The loops below index the image by the subvolume's dimensions, so a cut of another size would
  // be read out of range or out of place.
  if (image->iDim != I.nDim[0] || image->jDim != I.nDim[1] || image->kDim != I.nDim[2]) {
    error = "The voxel group image " + vgimg + " does not have the subvolume's grid.";
    return nullptr;
  }
  auto labels = std::make_unique<DTIVolume<int>>(I.nDim[0], I.nDim[1], I.nDim[2], 1, 1.0, 1.0, 1.0, -1);
  // Only values above zero join the single group: 0.5 gives label 0, while 0, a negative value and
  // NaN fail the comparison and write nothing.
  for (unsigned z = 0; z < I.nDim[2]; ++z)
    for (unsigned y = 0; y < I.nDim[1]; ++y)
      for (unsigned x = 0; x < I.nDim[0]; ++x)
        if (image->getScalar(x, y, z, 0) > 0.0f) labels->setScalar(0, x, y, z);
  return labels;
}

}  // namespace

std::unique_ptr<DTIVolume<int>> setupVoxelGroupTest(unsigned int& N, unsigned int vox, const std::string& vgimg,
                                                    const quorData& I, bool& blocks, std::string& error) {
  // Cleared first because a null from GetVGVolume has two meanings, told apart by error alone:
  // empty means fall back to blocks, a message means refuse.
  error.clear();
  blocks = false;
  if (auto labels = GetVGVolume(vgimg, I, error)) {
    // One group is enough, since the image yields no label above 0.
    N = 1;
    return labels;
  }
  if (!error.empty()) return nullptr;
  blocks = true;
  // N bounds the labels set below; addPathway checks each group it meets against it. vox must not
  // be 0 here, which run has refused beforehand.
  N = I.getNumVoxGroups(vox);
  auto labels = std::make_unique<DTIVolume<int>>(I.nDim[0], I.nDim[1], I.nDim[2], 1, 1.0, 1.0, 1.0, -1);
  for (unsigned z = 0; z < I.nDim[2]; ++z)
    for (unsigned y = 0; y < I.nDim[1]; ++y)
      for (unsigned x = 0; x < I.nDim[0]; ++x) {
        unsigned int g = 0;
        I.ijk2vgrp(x, y, z, g, vox);
        labels->setScalar(static_cast<int>(g), x, y, z);
      }
  return labels;
}

// _lastPathway starts at 0, which no pathway uses as its mark because marks count from 1.
GroupIndexBuilder::GroupIndexBuilder(const DTIVolume<int>& labels, unsigned int N, const quorData& I,
                                     unsigned int vox)
    : _labels(labels), _n(N), _lastPathway(N, 0) {
  // The axis tables stay empty for image labels, and addPathway takes an empty table as the sign
  // to read the label volume.
  if (vox == 0) return;
  // ijk2vgrp(i, j, k) = ijk2vgrp(i, 0, 0) + ijk2vgrp(0, j, 0) + ijk2vgrp(0, 0, k).
  for (unsigned a = 0; a < 3; ++a) {
    // A subvolume of 100 x 80 x 60 voxels needs 240 table entries this way, against 480000 labels.
    _axisTerm[a].resize(I.nDim[a]);
    for (unsigned x = 0; x < I.nDim[a]; ++x) {
      unsigned g = 0;
      I.ijk2vgrp(a == 0 ? x : 0, a == 1 ? x : 0, a == 2 ? x : 0, g, vox);
      _axisTerm[a][x] = static_cast<int>(g);
    }
  }
}

// Two tests drop repeats: previous catches runs of points in one group cheaply, _lastPathway
// catches a return to a group left earlier. Points in groups 5, 5, 7, 5 give two entries: the
// second 5 equals previous, the last 5 already carries this pathway's mark.
void GroupIndexBuilder::addPathway(const DTIPathway& pathway, std::uint32_t offset, const quorData& I) {
  const std::uint64_t mark = ++_pathways;
  const quorVoxel corner = {0, 0, 0};
  int previous = -1;
  for (const Vector3<float>& p : pathway.points()) {
    quorVoxel v;
    // When the conversion fails, v is ignored and the corner is used; the reference avoids copying
    // a voxel for every point.
    const quorVoxel& at = I.convertMM2SubVolInd(p, v) ? v : corner;
    const int g = _axisTerm[0].empty() ? _labels.getScalar(at[0], at[1], at[2])
                                       : _axisTerm[0][at[0]] + _axisTerm[1][at[1]] + _axisTerm[2][at[2]];
    // A voxel without a group leaves previous as it was, so stepping out of group 5 and back in is
    // still one run.
    if (g < 0 || g == previous) continue;
    previous = g;
    // Must precede the lookup below, which would otherwise index past the end for a label of N or
    // more.
    QUOR_CHECK(static_cast<unsigned int>(g) < _n);
    // Each pathway enters each group once; offsets come in scan order.
    if (_lastPathway[static_cast<std::size_t>(g)] == mark) continue;
    _lastPathway[static_cast<std::size_t>(g)] = mark;
    _entries.emplace_back(static_cast<std::uint32_t>(g), offset);
  }
}

// Counts first so that each list is allocated once at its final size, then distributes the entries
// in their stored order. With N = 3, the entries (2, 10), (0, 10), (2, 50) become {10}, {}, {10,
// 50}; an untouched group keeps an empty list, so the position in the result is the group number.
std::vector<VecOff> GroupIndexBuilder::groups() const {
  std::vector<std::size_t> count(_n, 0);
  for (const auto& e : _entries) ++count[e.first];
  std::vector<VecOff> out(_n);
  for (unsigned int g = 0; g < _n; ++g) out[g].reserve(count[g]);
  for (const auto& e : _entries) out[e.first].push_back(e.second);
  return out;
}

ScanResult computeVoxelPIDs(GroupIndexBuilder& index, quorPDBManager& manager, const quorData& I, int rank,
                            quor::Comm& comm) {
  ScanResult result;
  if (rank == 0) std::cerr << "Incrementally searching the PDB for all sub-pathways...\n";
  quorPID cursor;
  manager.initIncPDBAccess(static_cast<short>(rank), cursor);
  ProgressBar bar(40);
  bar.setLabel("Searched: ");
  double lastReport = comm.wallTime();
  for (;;) {
    // Copied before the read, which is handed the cursor to move on; the index needs the offset of
    // the record being read, not of the next one.
    const quorPID id = cursor;
    std::unique_ptr<DTIPathway> p = manager.getNextIncPDBPathway(cursor);
    // Null ends the loop both at the partition's end and on a failure; the status read after the
    // loop tells them apart.
    if (!p) break;
    ++result.pathways;
    // A skipped record still counts in pathways, so the number indexed is pathways minus skipped.
    if (p->getNumPoints() < 2)
      ++result.skipped;  // no tangent: not voxelised
    else
      index.addPathway(*p, id.nFileOffset, I);
    if (rank == 0) {
      const double now = comm.wallTime();
      // The time printed is the span since the previous report, not since the scan began, because
      // lastReport moves on with each report.
      if (static_cast<float>(now - lastReport) > 20.0f) {
        bar.report(static_cast<float>(result.pathways));
        std::cerr << "Time: " << now - lastReport << "s.\n";
        lastReport = now;
      }
    }
  }
  // Only the end of the partition is a finished scan: a partition that
  // cannot be opened (even one that vanished after the check at start)
  // must not leave an index of empty groups.
  const quorPDBManager::ReadStatus end = manager.lastStatus();
  // The builder keeps the entries gathered before the failure, so the caller must look at ok
  // before using groups().
  if (end != quorPDBManager::ReadStatus::End) {
    result.ok = false;
    result.error = manager.lastError();
  }
  return result;
}

namespace {

// Whether the index can be created where it belongs (the temporary file made
// for the check is removed again); else the system's reason.
bool indexWritable(const std::string& name, std::string& reason) {
  // A successful call need not reset errno, so it is cleared before the probe and read straight
  // after it, before another call can change it. If it is still 0, the writer's own message serves
  // as the reason.
  errno = 0;
  kelvane::AtomicFileWriter probe(name);
  const int why = errno;
  if (probe.ok()) return true;
  reason = why ? std::strerror(why) : probe.error();
  return false;
}

}  // namespace

int run(int argc, char** argv, quor::Comm& comm) {
  const int rank = comm.rank();
  comm.barrier();
  CmdLine cl;
  parseCmdLine(cl, argc, argv, comm);
  // One job writes the folder's indexes and labels at a time.
  const std::vector<kelvane::OutputLock> locks = quor::lockOutputFolder(comm, cl.outDir);

  // Refusals every process takes together, so that none waits for another.
  if (cl.vox == 0 && rank == 0) std::cerr << "The group size --vox must be at least 1.\n";
  // Every rank takes part in the vote, including those with nothing to report, and does so before
  // any volume is loaded.
  if (!quor::allRanksOk(comm, cl.vox != 0)) quor::finishAndExit(comm, 1);
  const std::string indexName = quorVoxelGroupIndex::fileName(cl.outDir, rank);
  std::string reason;
  const bool writable = indexWritable(indexName, reason);
  if (!writable) std::cerr << "Error writing to file: " << indexName << " (" << reason << ")\n";
  if (!quor::allRanksOk(comm, writable)) quor::finishAndExit(comm, 1);

  quorData I;
  init(I, cl, comm);

  unsigned int N = 0;
  std::string error;
  bool blocks = false;
  const std::unique_ptr<DTIVolume<int>> labels = setupVoxelGroupTest(N, cl.vox, cl.vgimg, I, blocks, error);
  if (!labels) std::cerr << error << "\n";
  if (!quor::allRanksOk(comm, labels != nullptr)) quor::finishAndExit(comm, 1);

  // A partition the run is asked to index must be there and readable, or
  // nothing is written: every index and the label volume stay as they are.
  quorPDBManager manager(cl.pdb);
  const bool partitionOk = manager.openPartitionFile(rank);
  if (!partitionOk) std::cerr << manager.lastError() << "\nNo index written for partition " << rank << ".\n";
  if (!quor::allRanksOk(comm, partitionOk)) quor::finishAndExit(comm, 1);

  bool failed = false;
  // A failure here does not return: the other ranks are scanning and will wait at the barrier, and
  // this rank still has its own partition to index.
  if (rank == 0) {
    const std::string labelName = quorVoxelGroupIndex::labelFileName(cl.outDir);
    std::cerr << "Saving voxel group label file " << labelName << "...\n";
    if (SaveSubvolumeIntoVolume(cl.I0, labelName, *labels, I.vSubCoords, error)) {
      std::cerr << "Labels saved.\n";
    } else {
      std::cerr << error << "\n";
      failed = true;
    }
  }

  const double start = comm.wallTime();
  // Passing 0 for image labels keeps the builder off the axis tables, which describe blocks only.
  GroupIndexBuilder index(*labels, N, I, blocks ? cl.vox : 0);
  const ScanResult scan = computeVoxelPIDs(index, manager, I, rank, comm);
  if (scan.skipped > 0)
    std::cerr << "Skipped " << scan.skipped << " pathways of fewer than two points (no tangent).\n";
  if (!scan.ok) {
    std::cerr << scan.error << "\nNo index written for partition " << rank << ".\n";
    // Reached only after a complete scan, so a partial one never replaces an existing index.
    failed = true;
  } else if (!quorVoxelGroupIndex::write(indexName, index.groups(), error)) {
    std::cerr << error << "\n";
    failed = true;
  }

  // Waiting first makes the time below cover the slowest rank. The clock is read before finalize
  // because MPI_Wtime belongs to the running MPI library.
  comm.barrier();
  if (rank == 0) std::cerr << "Intersection indexing took " << comm.wallTime() - start << "s.\n";
  comm.finalize();
  // Each process reports its own failure only; a rank whose index was written returns 0 even if
  // another failed.
  return failed ? 1 : 0;
}

}  // namespace quorPrepOff
