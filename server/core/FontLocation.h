// Where the text actors' font sheet is looked for, in order: data/font.bmp
// under the working folder (where it has always been read from), then the
// sheet that comes with the program, found from the program's own location:
// data/font.bmp beside it (its build folder) and share/kelvane/font.bmp beside
// its bin folder (the installed layout). So a server started from any folder,
// or from a launcher, still has its font.
#pragma once

#include <string>
#include <vector>

namespace kelvane {

// The sheet's path under the working folder.
constexpr const char* kFontFileUnderWorkingDir = "/data/font.bmp";
// The installed sheet, relative to the installed program's folder.
constexpr const char* kInstalledFontFromBin = "/../share/kelvane/font.bmp";

// The places to try, first to last, without repeats. workingDir: the current
// folder; programPath: the running program's file (empty when unknown, then
// only the working folder is tried).
std::vector<std::string> FontFileCandidates(const std::string& workingDir, const std::string& programPath);

}  // namespace kelvane
