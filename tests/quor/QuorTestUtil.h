// Small helpers for the fascicle family's tests: observations without
// volumes, pathways from point lists, hand-made partitions and the programs
// run as processes (serially or under mpirun).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "DTIPathway.h"
#include "DTIPathwayIO.h"
#include "Subprocess.h"
#include "TempDir.h"
#include "quorData.h"

namespace quortest {

using Points = std::vector<Vector3<float>>;

// An observation of the box (inclusive image voxels) with voxel size vs and
// no volumes: enough for positions, voxelisation and groups.
inline void setGrid(quorData& I, const std::array<int, 6>& box, double vx, double vy, double vz) {
  I.vSubCoords.assign(box.begin(), box.end());
  for (int a = 0; a < 3; ++a) I.nDim[a] = static_cast<unsigned>(box[2 * a + 1] - box[2 * a] + 1);
  I.dVoxSize[0] = vx;
  I.dVoxSize[1] = vy;
  I.dVoxSize[2] = vz;
}

// A scoring observation on that grid: the b-vectors as given (one b-value 1
// each, so b = dQ·(dQ·dTau) is 1 up to rounding) and I0 = S0 everywhere; no
// raw, tensor, mask or gray-matter volume.
inline void setObservation(quorData& I, const std::array<int, 6>& box, double vs,
                           const std::vector<Vector3<float>>& qvecs, float S0) {
  setGrid(I, box, vs, vs, vs);
  I.vQVecs = qvecs;
  I.vBVals.assign(qvecs.size(), 1.0);
  I.dQ = std::sqrt(1.0 / I.dTau);
  I.volI0 = std::make_unique<DTIVolume<float>>(I.nDim[0], I.nDim[1], I.nDim[2], 1, vs, vs, vs, S0);
}

inline std::unique_ptr<DTIVolume<float>> volume(const quorData& I, unsigned components, float value) {
  return std::make_unique<DTIVolume<float>>(I.nDim[0], I.nDim[1], I.nDim[2], components, I.dVoxSize[0],
                                            I.dVoxSize[1], I.dVoxSize[2], value);
}

inline std::unique_ptr<DTIPathway> pathway(const Points& points) {
  auto p = std::make_unique<DTIPathway>(2);
  for (const auto& q : points) p->append(q);
  return p;
}

// Points evenly spaced from a to b.
inline Points line(const Vector3<float>& a, const Vector3<float>& b, int n) {
  Points out;
  for (int i = 0; i < n; ++i) {
    const float u = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
    out.push_back(a + (b - a) * u);
  }
  return out;
}

// Writes the pathways as a .Bfloat (or .SBfloat) partition; the records'
// offsets in order.
inline std::vector<std::uint64_t> writePartition(const std::string& path, const std::vector<Points>& pathways,
                                                 bool compressed = false) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<std::uint64_t> offsets;
  for (const Points& pts : pathways) {
    offsets.push_back(static_cast<std::uint64_t>(static_cast<std::streamoff>(out.tellp())));
    auto p = pathway(pts);
    DTIPathwayIO::savePathwayBFLOAT(p.get(), out, compressed);
  }
  return offsets;
}

// Edits a command line: option-value pairs replace an option's value or
// are appended; a last option without a value is appended alone.
inline void applyExtra(std::vector<std::string>& a, const std::vector<std::string>& extra) {
  for (std::size_t e = 0; e < extra.size(); e += 2) {
    const auto at = std::find(a.begin(), a.end(), extra[e]);
    if (e + 1 >= extra.size()) {
      a.push_back(extra[e]);
    } else if (at != a.end()) {
      *(at + 1) = extra[e + 1];
    } else {
      a.push_back(extra[e]);
      a.push_back(extra[e + 1]);
    }
  }
}

// Runs a family program: the serial build (ranks 0) or the MPI build under
// mpirun with that many processes (and mpirun's own further flags), with a
// timeout; prefix (unprivileged()) goes before it all.
// The command line and options runQuor runs.
struct QuorCommand {
  std::vector<std::string> argv;
  kelvane::test::ProcessOptions options;
};
inline QuorCommand quorCommand(const std::string& serial, const std::string& mpi, const std::vector<std::string>& args,
                               int ranks = 0, std::map<std::string, std::string> env = {},
                               const std::vector<std::string>& mpirunFlags = {},
                               const std::vector<std::string>& prefix = {}) {
  QuorCommand c;
  std::vector<std::string>& argv = c.argv;
  argv = prefix;
  if (ranks > 0) {
    argv.insert(argv.end(), {"mpirun", "--allow-run-as-root", "--oversubscribe", "-n", std::to_string(ranks)});
    argv.insert(argv.end(), mpirunFlags.begin(), mpirunFlags.end());
  }
  argv.push_back(kelvane::test::programPath(ranks > 0 ? mpi : serial));
  argv.insert(argv.end(), args.begin(), args.end());
  kelvane::test::ProcessOptions& po = c.options;
  po.timeoutSeconds = 60;
  po.env = std::move(env);
  if (ranks > 0) {
    // Open MPI's unloaded components leak where the sanitizer cannot name them.
    po.env["ASAN_OPTIONS"] = "detect_leaks=0";
    // hwloc's GL probe connects to any X server it finds (a GUI test's Xvfb)
    // and ends the process when that server goes away.
    po.env["HWLOC_COMPONENTS"] = "-gl,-opencl";
  }
  return c;
}

inline kelvane::test::ProcessResult runQuor(const std::string& serial, const std::string& mpi,
                                            const std::vector<std::string>& args, int ranks = 0,
                                            std::map<std::string, std::string> env = {},
                                            const std::vector<std::string>& mpirunFlags = {},
                                            const std::vector<std::string>& prefix = {}) {
  const QuorCommand c = quorCommand(serial, mpi, args, ranks, std::move(env), mpirunFlags, prefix);
  kelvane::test::ProcessResult r = kelvane::test::runProcess(c.argv, c.options);
  EXPECT_FALSE(r.timedOut) << "timed out: " << c.argv[0];
  return r;
}

inline const std::vector<std::string>* unprivileged() {
  static const std::vector<std::string> asNobody = {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                                    "--clear-groups"};
  static const std::vector<std::string> none;
  if (::geteuid() != 0) return &none;
  static const bool haveSetpriv = kelvane::test::fileExists("/usr/bin/setpriv") ||
                                  kelvane::test::fileExists("/bin/setpriv");
  return haveSetpriv ? &asNobody : nullptr;
}

// Lets any user into a tree (mkdtemp makes its folder 0700): folders 0777,
// files 0666.
inline void openToEveryone(const std::string& root) {
  namespace fs = std::filesystem;
  fs::permissions(root, fs::perms::all);
  for (const auto& e : fs::recursive_directory_iterator(root))
    fs::permissions(e.path(), e.is_directory() ? fs::perms::all
                                               : fs::perms::owner_read | fs::perms::owner_write |
                                                     fs::perms::group_read | fs::perms::group_write |
                                                     fs::perms::others_read | fs::perms::others_write);
}

// Whether the MPI build of a program exists (built with MPI found).
inline bool haveProgram(const std::string& relativeToBuildDir) {
  return kelvane::test::fileExists(kelvane::test::programPath(relativeToBuildDir));
}

}  // namespace quortest
