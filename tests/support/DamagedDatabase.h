// Copies of a valid pathway database with one field edited, for the tables
// of the readers' and the programs' tests: counts, offset tables, the scene
// of the older format, transforms, points that are not numbers, and indexes
// out of range. Each edit leaves every other byte as it was, and names what
// a refusal of it must mention besides the file.
#pragma once

#include <string>
#include <vector>

namespace kelvane::test {

enum class DatabaseFormat {
  PdbVersion2,  // .pdb version 2: records, then the table of their offsets
  PdbVersion3,  // .pdb version 3: point counts, then columns
  Older,        // the older tools' version-less .dat database
  FloatStream,  // .Bfloat records of big-endian floats
};

struct DatabaseEdit {
  std::string name;     // for test traces
  std::string mention;  // text a refusal must hold (besides the file's name)
};

class DamagedDatabase {
 public:
  // The edits of a format, each refused by every reader of it. Point and
  // index edits are made in the second pathway (pathway 1, or the record
  // beginning at the byte named), which the file must hold.
  static std::vector<DatabaseEdit> edits(DatabaseFormat format, const std::string& validFile);

  // Writes to `to` the file `from` with the named edit made; empty string or
  // the reason it cannot be made.
  static std::string write(DatabaseFormat format, const std::string& from, const std::string& to,
                           const std::string& edit);
};

}  // namespace kelvane::test
