/*
 * Builds the list of candidate font paths by joining strings, without checking that any of the
 * files exists.
 */
#include "FontLocation.h"

#include <algorithm>

namespace kelvane {

std::vector<std::string> FontFileCandidates(const std::string& workingDir, const std::string& programPath) {
  std::vector<std::string> out{workingDir + kFontFileUnderWorkingDir};
  const std::size_t slash = programPath.find_last_of('/');
  if (slash != std::string::npos) {
    const std::string programDir = programPath.substr(0, slash);
    // With /srv as working folder and /srv/server as program, /srv/data/font.bmp comes up twice
    // and is listed once; the comparison is purely textual.
    for (const std::string& p : {programDir + "/data/font.bmp", programDir + kInstalledFontFromBin})
      if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  }
  return out;
}

}  // namespace kelvane
