// The statistics-update tool (hobrancel): reads a version-less database and
// an older parameters file with its volumes, replaces every pathway's
// statistics by the standard set ("all") or the lite set (any other type),
// optionally writes one statistic to a side file, and saves the database
// under a new name (the same name updates it in place). Messages go to the
// error stream; failures raise DTIFatalError.
#pragma once

#include <string>

namespace legacy {

class DTIStatisticsUpdate {
 public:
  struct Options {
    std::string inputPaths;   // "i"
    std::string outputPaths;  // "o"
    std::string infoFile;     // "v"
    std::string headerType;   // "sH": "all" for the standard set
    std::string statFile;     // "sf"; empty: none
    bool writeStatFile = false;
    bool perPathway = true;  // per pathway ("s") or per point ("sp")
    long statIndex = 0;
  };

  // The statistic file's choice from the options given: with "sf", "s"
  // gives a per-pathway file, else "sp" a per-point one, else none.
  static void chooseStatFile(Options& o, bool hasStatFile, const std::string& statFile, bool hasS, long s, bool hasSP,
                             long sp);

  // The whole update. A statistic index that the set does not hold (negative,
  // or not below 15 for "all" and 6 otherwise) is refused before anything is
  // loaded, with "Stat ID past limit. Unable to write file.".
  static void run(const Options& o);
};

}  // namespace legacy
