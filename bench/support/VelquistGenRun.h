// velquist_gen's benchmark phantom (96 x 96 x 60 voxels of 2 mm, a 60 mm
// quarter arc) and one whole run of the generator, for a child process
// (ChildProcess.h): its work timed by its own processor clock, as the
// set-up (volume loading) is not the generator's work. Shared by
// velquist_gen's benchmark and those that compare against it; for targets
// that link velquist_gen_core.
#pragma once

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "SaveRun.h"
#include "SyntheticPhantom.h"
#include "Tracker.h"

namespace kelvane::bench {

inline kelvane::test::PhantomOptions velquistBenchPhantom() {
  constexpr double kPi = 3.14159265358979323846;
  kelvane::test::PhantomOptions o;
  o.nx = 96;
  o.ny = 96;
  o.nz = 60;
  o.voxelSize = 2.0f;
  o.radius = static_cast<float>(60.0 / (kPi / 2) / 2.0);  // a 60 mm quarter arc, in voxels
  o.halfWidth = 2.5f;
  o.saveOutSpacing = 500;
  return o;
}

// A copy of the parameters file asking for this many samples, written as
// path; path is returned.
inline std::string paramsWithSamples(const std::string& params, unsigned samples, const std::string& path) {
  std::ifstream in(params);
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  const std::string key = "Desired Samples: ";
  const std::size_t at = s.find(key);
  const std::size_t end = s.find('\n', at);
  s.replace(at + key.size(), end - at - key.size(), std::to_string(samples));
  std::ofstream(path) << s;
  return path;
}

struct VelquistReport {
  int ok = 0;
  double cpuSeconds = 0;  // generation only
  unsigned long long steps = 0, candidates = 0, accepted = 0;
};

// One run of the generator with the C generator seeded with seed.
inline VelquistReport velquistGenRun(const std::string& params, const std::string& out, unsigned seed) {
  VelquistReport rep;
  std::srand(seed);
  std::ostream quiet(nullptr);
  Tracker t(quiet);
  kelvane::SaveRun saves;  // as the program syncs its writes
  if (t.setupFromOptionsFile(params, out, false, Tracker::isPdbName(out), false, false, false)) {
    const std::clock_t c0 = std::clock();
    std::string unsynced;
    rep.ok = t.generatePathways(-1, -1) && saves.finish(unsynced) ? 1 : 0;
    rep.cpuSeconds = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    rep.steps = t.generator()->numSteps();
    rep.candidates = t.generator()->numCandidates();
    rep.accepted = static_cast<unsigned long long>(t.getNumDesiredPaths());
  }
  return rep;
}

}  // namespace kelvane::bench
