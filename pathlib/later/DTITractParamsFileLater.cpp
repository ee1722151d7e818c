/*
 * Saves tracking parameters by letting the earlier writer fill a scratch file, reading that text
 * back, rewriting its keys and committing the result to the target. Both public functions differ
 * only in the member function they hand to saveWithLaterKeys. Every failure is reported on
 * std::cerr under the target's name and gives false.
 */
#include "DTITractParamsFileLater.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "AtomicFileWriter.h"
#include "DTILaterTexts.h"
#include "DTIScopedLineRewrite.h"

namespace {

// The earlier writer produces the lines into a private scratch folder; the
// lines are then rewritten with the later keys and replace the target whole.
bool saveWithLaterKeys(const char* filename, bool (DTITractParamsFile::*save)(const char*) const,
                       const DTITractParamsFile& params) {
  // A null name becomes an empty target, as a std::string must not be built from null.
  const std::string target = filename ? filename : "";
  std::error_code ec;
  const std::filesystem::path tmpRoot = std::filesystem::temp_directory_path(ec);
  std::string scratch = (ec ? std::filesystem::path("/tmp") : tmpRoot).string() + "/kelvane-params-XXXXXX";
  // mkdtemp replaces the X's in place, so from here on scratch holds the real folder name.
  if (!::mkdtemp(scratch.data())) {
    std::cerr << "Cannot save tracking parameters to " << target << ": no scratch folder can be made" << std::endl;
    return false;
  }
  const std::string earlierFile = scratch + "/params.txt";
  bool ok;
  {
    // The earlier writer's messages name the target, not the scratch file.
    const std::string from = "Cannot save tracking parameters to " + earlierFile;
    const std::string to = "Cannot save tracking parameters to " + target;
    const std::vector<DTITextChange> rename = {{from.c_str(), to.c_str()}};
    // The rewriter keeps a reference to rename, so rename is declared first and outlives it.
    DTIScopedLineRewrite named(std::cerr, rename);
    ok = (params.*save)(earlierFile.c_str());
  }
  std::string text;
  if (ok) {
    std::ifstream in(earlierFile, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    ok = static_cast<bool>(in);
    text = all.str();
    if (!ok)
      std::cerr << "Cannot save tracking parameters to " << target << ": the lines could not be read back"
                << std::endl;
  }
  // Runs before the check of ok, so the folder is removed after a failed save too; passing ec
  // keeps a failed removal from throwing.
  std::filesystem::remove_all(scratch, ec);
  if (!ok) return false;
  // The target is first opened for writing here, once the earlier writer and the read-back have
  // both succeeded.
  kelvane::AtomicFileWriter out(target);
  out.write(DTILaterTexts::rewriteLines(text, DTILaterTexts::parameterKeys()));
  if (!out.commit()) {
    std::cerr << "Cannot save tracking parameters to " << target << ": " << out.error() << std::endl;
    return false;
  }
  return true;
}

}  // namespace

bool DTITractParamsFileLater::save1(const DTITractParamsFile& params, const char* filename) {
  return saveWithLaterKeys(filename, &DTITractParamsFile::save1, params);
}

bool DTITractParamsFileLater::save0(const DTITractParamsFile& params, const char* filename) {
  return saveWithLaterKeys(filename, &DTITractParamsFile::save0, params);
}
