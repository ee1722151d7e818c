// Shared pieces of the older programs' process tests: the older phantom set
// with the arc clear of the grid's faces, edits of its parameters file, runs
// of dremmoran, pindrosel and hobrancel with a timeout, and the databases
// and side files they write, read back through the older library.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ByteOrder.h"
#include "Subprocess.h"
#include "SyntheticPhantom.h"
#include "TempDir.h"
#include "legacy/pathlib/DTIPathwayIO.h"

namespace oldertest {

using kelvane::test::ProcessResult;

inline std::string program(const std::string& name) {
  if (name == "dremmoran") return kelvane::test::programPath("legacy/sampler/dremmoran");
  return kelvane::test::programPath("legacy/tools/" + name);
}

struct RunOptions {
  std::map<std::string, std::string> env;
  double timeout = 60;
  long fileSizeBlocks = -1;  // a file-size limit (ulimit -f, 512-byte blocks) when not negative
  bool withoutDisplay = false;
  std::string workingDir;  // empty: the test's own
};

// Runs a program of the family; the test seed 7 unless the caller sets one.
inline ProcessResult runProgram(const std::string& name, const std::vector<std::string>& args, RunOptions how = {}) {
  std::vector<std::string> argv;
  if (how.withoutDisplay) argv = {"env", "-u", "DISPLAY"};
  if (how.fileSizeBlocks >= 0)
    argv.insert(argv.end(), {"/bin/sh", "-c",
                             "trap '' XFSZ; ulimit -f " + std::to_string(how.fileSizeBlocks) + "; exec \"$0\" \"$@\""});
  argv.push_back(program(name));
  argv.insert(argv.end(), args.begin(), args.end());
  kelvane::test::ProcessOptions o;
  o.timeoutSeconds = how.timeout;
  o.env = how.env;
  o.workingDir = how.workingDir;
  if (!o.env.count("KELVANE_TEST_SEED")) o.env["KELVANE_TEST_SEED"] = "7";
  ProcessResult r = kelvane::test::runProcess(argv, o);
  EXPECT_FALSE(r.timedOut) << name << " did not end in " << how.timeout << " s";
  return r;
}

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The lines of a text.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Each prefix is the start of a line after the previous one's.
inline void expectInOrder(const std::string& text, const std::vector<std::string>& prefixes) {
  const std::vector<std::string> all = lines(text);
  std::size_t at = 0;
  for (const std::string& p : prefixes) {
    while (at < all.size() && all[at].rfind(p, 0) != 0) ++at;
    ASSERT_LT(at, all.size()) << "no line \"" << p << "\" in order in:\n" << text;
    ++at;
  }
}

// The older set on a 24 x 24 x 6 grid, the arc three voxels clear of the x
// and y faces and one of the z faces, with the options given.
struct OlderSet {
  kelvane::test::TempDir dir;
  kelvane::test::PhantomOptions arc;
  kelvane::test::OlderPhantomFiles files;
  bool ok = false;

  explicit OlderSet(kelvane::test::OlderPhantomOptions older = defaults(), const std::string& sub = "set") {
    arc.nz = 6;
    arc = kelvane::test::arcClearOfTheFaces(arc, 3, 1);
    ok = kelvane::test::writeOlderPhantomSet(dir.file(sub), arc, older, &files).empty();
  }
  static kelvane::test::OlderPhantomOptions defaults() {
    kelvane::test::OlderPhantomOptions o;
    o.maxNodes = 100;
    o.minNodes = 10;
    o.desiredSamples = 20;
    o.burnIn = 10;
    o.skipSamples = 1;
    o.saveOutSpacing = 10;
    o.startPathTries = 20;
    return o;
  }
  std::string out(const std::string& name) const { return dir.file(name); }
};

// A database the sampler wrote from the set's parameters file.
inline std::string sampledDatabase(const OlderSet& set, const std::string& name = "sampled.dat") {
  const std::string out = set.out(name);
  const ProcessResult r = runProgram("dremmoran", {"-v", set.files.params, "-p", out});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return out;
}

// Replaces the value of the parameters file's line that starts with key; a
// value of "-" drops the line.
inline void setKey(const std::string& params, const std::string& key, const std::string& value) {
  std::ifstream in(params);
  std::ostringstream text;
  std::string line;
  bool found = false;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) {
      found = true;
      if (value == "-") continue;
      line = key + " " + value;
    }
    text << line << "\n";
  }
  in.close();
  ASSERT_TRUE(found) << key;
  std::ofstream(params) << text.str();
}

inline void setKeys(const std::string& params, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [key, value] : values) setKey(params, key, value);
}

// An edit of the parameters file and what the refusal says.
struct ParamEdit {
  const char* what;
  std::vector<std::pair<std::string, std::string>> keys;  // see setKey
  const char* message;
};

// Values the parameters reader itself refuses, naming the key and the value,
// whichever program reads the file.
inline std::vector<ParamEdit> readerRefusals() {
  return {
      {"unknown sampler kind", {{"Sampler Type (SISR, MCMC):", "FOO"}},
       "\"Sampler Type (SISR, MCMC):\": \"FOO\" is no sampler kind"},
      {"step not read whole", {{"Step Size (mm):", "1.0abc"}}, "\"Step Size (mm):\": \"1.0abc\" is not a number."},
      {"step 0", {{"Step Size (mm):", "0"}}, "\"Step Size (mm):\": \"0\" is not above 0."},
      {"deviation 0",
       {{"Local Path Segment Smoothness Standard Deviation:", "0"}},
       "\"Local Path Segment Smoothness Standard Deviation:\": \"0\" is not above 0."},
      {"start size 0", {{"Start VOI Size (ijk):", "0, 1, 1"}}, "\"Start VOI Size (ijk):\": \"0, 1, 1\" is not three"},
  };
}

struct Database {
  std::unique_ptr<legacy::DTIPathwayDatabase> db;
  double origin[3] = {0, 0, 0};
  int count() const { return db ? db->getNumFibers() : -1; }
};

inline Database readDatabase(const std::string& path) {
  Database d;
  std::ifstream in(path, std::ios::binary);
  if (in) d.db = legacy::DTIPathwayIO::loadDatabase(in, d.origin, false);
  return d;
}

// A side file: int32 n, then n values of T (host order, little-endian here).
template <class T>
std::vector<T> readSideFile(const std::string& path) {
  const std::vector<unsigned char> bytes = kelvane::test::readFileBytes(path);
  std::vector<T> out;
  if (bytes.size() < 4) return out;
  const std::int32_t n = kelvane::loadLE<std::int32_t>(bytes.data());
  if (n < 0 || bytes.size() != 4 + sizeof(T) * static_cast<std::size_t>(n)) return out;
  for (std::int32_t i = 0; i < n; ++i) out.push_back(kelvane::loadLE<T>(bytes.data() + 4 + sizeof(T) * i));
  return out;
}

}  // namespace oldertest
