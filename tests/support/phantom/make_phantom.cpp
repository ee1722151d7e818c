// Writes the synthetic tractography phantom (orientation-distribution volume,
// white-matter mask, two regions, parameters file) into a folder, for the
// demo and for end-to-end tests of the tools.
//
//   kelvane_make_phantom <output-folder> [--samples N] [--size NX NY NZ]
//                        [--k K] [--components 13|14] [--max-nodes N]
//                        [--min-nodes N] [--spacing N] [--margin N] [--older]
//                        [--translate-weight N]
//
// --older also writes the older tool family's set of the same arc (tensors,
// FA, 4-D PDF parameters, mask, older parameters file) beside it; the
// samples, node counts and spacing given apply to its parameters file too.
// --margin moves the arc in from the grid's x and y faces by N voxels and
// from its z faces by one (fewer of the older sampler's growths then step off
// the PDF parameters' grid). With --older it is 3 unless given (0 when the
// grid has fewer than 3 slices), so that the older family's example runs on
// a set whose pathways stay on the grid; --margin 0 keeps the arc at the faces.
// --translate-weight sets the older parameters file's translation weight
// (translateMut): 0 by default, since on a grid this small a translated
// pathway's ends leave the end regions and, once such a move is accepted,
// the chain's later samples score as invalid for pindrosel.
#include "SyntheticPhantom.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr,
               "error: %s\nusage: kelvane_make_phantom <output-folder> [--samples N] "
               "[--size NX NY NZ] [--k K] [--components 13|14] [--max-nodes N] [--min-nodes N] "
               "[--spacing N] [--margin N] [--older] [--translate-weight N]\n",
               why);
  std::exit(1);
}

long number(int argc, char** argv, int& i, long lo, long hi) {
  if (i + 1 >= argc) usage("missing value");
  char* end = nullptr;
  const long v = std::strtol(argv[++i], &end, 10);
  if (!end || *end || v < lo || v > hi) usage("bad value");
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') usage("no output folder");
  kelvane::test::PhantomOptions o;
  bool older = false;
  kelvane::test::OlderPhantomOptions olderOptions;
  olderOptions.translateWeight = 0;
  long margin = -1;  // not given
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--samples") o.desiredSamples = olderOptions.desiredSamples = static_cast<unsigned>(number(argc, argv, i, 0, 100000000));
    else if (a == "--k") o.concentration = static_cast<float>(number(argc, argv, i, 1, 1000));
    else if (a == "--components") o.pdfComponents = static_cast<int>(number(argc, argv, i, 13, 14));
    else if (a == "--max-nodes") o.maxNodes = olderOptions.maxNodes = static_cast<unsigned>(number(argc, argv, i, 2, 100000));
    else if (a == "--min-nodes") o.minNodes = olderOptions.minNodes = static_cast<unsigned>(number(argc, argv, i, 1, 100000));
    else if (a == "--spacing") o.saveOutSpacing = olderOptions.saveOutSpacing = static_cast<unsigned>(number(argc, argv, i, 1, 100000000));
    else if (a == "--margin") margin = number(argc, argv, i, 0, 100);
    else if (a == "--older") older = true;
    else if (a == "--translate-weight") olderOptions.translateWeight = static_cast<unsigned>(number(argc, argv, i, 0, 1000));
    else if (a == "--size") {
      o.nx = static_cast<int>(number(argc, argv, i, 4, 512));
      o.ny = static_cast<int>(number(argc, argv, i, 4, 512));
      o.nz = static_cast<int>(number(argc, argv, i, 1, 512));
      o.radius = 0.6f * static_cast<float>(std::min(o.nx, o.ny));
    } else usage(("unknown option " + a).c_str());
  }
  if (margin < 0) margin = older && o.nz >= 3 ? 3 : 0;
  if (margin > 0) {
    if (o.nz < 3) usage("--margin needs at least 3 slices");
    o = kelvane::test::arcClearOfTheFaces(o, static_cast<int>(margin), 1);
  }
  kelvane::test::PhantomFiles files;
  const std::string err = kelvane::test::writeSyntheticPhantom(argv[1], o, &files);
  if (!err.empty()) {
    std::fprintf(stderr, "Cannot write the phantom: %s\n", err.c_str());
    return 1;
  }
  std::printf("%s\n", files.params.c_str());
  if (older) {
    kelvane::test::OlderPhantomFiles olderFiles;
    const std::string why = kelvane::test::writeOlderPhantomSet(argv[1], o, olderOptions, &olderFiles);
    if (!why.empty()) {
      std::fprintf(stderr, "Cannot write the older set: %s\n", why.c_str());
      return 1;
    }
    std::printf("%s\n", olderFiles.params.c_str());
  }
  return 0;
}
