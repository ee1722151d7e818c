// Writes the fascicle tools' fixture (QuorFixture.h) into a folder, for the
// demo, the end-to-end tests and the benchmarks.
//
//   kelvane_make_quor_fixture <output-folder> [--size N] [--sub a,b,c,d,e,f]
//       [--aniso] [--k K] [--partitions P] [--distractors N] [--random N]
//       [--points N] [--noise SD] [--seed S] [--sbfloat] [--no-bundles]
//       [--no-single-point]
#include "QuorFixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

// Ends the process with status 1 after printing the reason and the syntax. Because it never
// returns, value, number and main can call it in the middle of an expression or branch and need no
// error path of their own.
[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr,
               "error: %s\nusage: kelvane_make_quor_fixture <output-folder> [--size N] [--sub a,b,c,d,e,f] "
               "[--aniso] [--k K] [--partitions P] [--distractors N] [--random N] [--points N] [--noise SD] "
               "[--seed S] [--sbfloat] [--no-bundles] [--no-single-point]\n",
               why.c_str());
  std::exit(1);
}

// Takes the argument after an option and moves i onto it, so that main's loop does not read the
// value as an option. With "--k 7" at positions 2 and 3, i goes from 2 to 3 and the loop goes on
// at 4.
const char* value(int argc, char** argv, int& i) {
  if (i + 1 >= argc) usage(std::string("missing value for ") + argv[i]);
  return argv[++i];
}

// Reads the option's value as a decimal between lo and hi, both included. A trailing character is
// refused: "12x" leaves end at the x.
long number(int argc, char** argv, int& i, long lo, long hi) {
  const char* text = value(argc, argv, i);
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!end || *end || v < lo || v > hi) usage(std::string("bad value ") + text);
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  // The folder has to come first; a leading dash there means an option was given in its place.
  if (argc < 2 || argv[1][0] == '-') usage("no output folder");
  kelvane::test::QuorFixtureOptions o;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--size") {
      const int n = static_cast<int>(number(argc, argv, i, 6, 512));
      // Only the image grows or shrinks here; the sub box keeps its default of 2 to 13 unless
      // --sub sets another.
      for (int k = 0; k < 3; ++k) o.dims[k] = n;
    } else if (a == "--sub") {
      // One character of any kind may stand between two numbers, so "2,13,2,13,2,13" fills sub[0]
      // to sub[5] and five separators are read.
      std::istringstream s(value(argc, argv, i));
      char sep;
      for (int k = 0; k < 6; ++k)
        if (!(s >> o.sub[k]) || (k < 5 && !(s >> sep))) usage("--sub needs six numbers");
    } else if (a == "--aniso") {
      o.anisotropic();
    } else if (a == "--k") {
      o.setMeasurements(static_cast<int>(number(argc, argv, i, 2, 1000)));
    } else if (a == "--partitions") {
      o.partitions = static_cast<int>(number(argc, argv, i, 1, 64));
    } else if (a == "--distractors") {
      o.distractors = static_cast<int>(number(argc, argv, i, 0, 1000000));
    } else if (a == "--random") {
      o.randomPathways = static_cast<int>(number(argc, argv, i, 0, 100000000));
    } else if (a == "--points") {
      o.randomPoints = static_cast<int>(number(argc, argv, i, 1, 30000));
    } else if (a == "--noise") {
      o.noise = std::atof(value(argc, argv, i));
    } else if (a == "--seed") {
      o.seed = static_cast<unsigned>(number(argc, argv, i, 0, 2147483647));
    } else if (a == "--sbfloat") {
      o.sbfloat = true;
    } else if (a == "--no-bundles") {
      o.bundles = false;
    } else if (a == "--no-single-point") {
      o.singlePoint = false;
    } else {
      usage("unknown option " + a);
    }
  }
  // Only record counts and ids are printed below, so the points need not stay in memory, which
  // matters for large --random loads.
  o.keepPoints = false;
  kelvane::test::QuorFixtureFiles files;
  const std::string err = kelvane::test::writeQuorFixture(argv[1], o, &files);
  if (!err.empty()) {
    std::fprintf(stderr, "Cannot write the fixture: %s\n", err.c_str());
    return 1;
  }
  std::size_t records = 0;
  for (const auto& p : files.partitions) records += p.records.size();
  std::printf("%s: %zu pathways in %zu partition(s), %zu true fascicles, sub box %s\n", files.dir.c_str(), records,
              files.partitions.size(), files.truthIds.size(), files.subText.c_str());
  return 0;
}
