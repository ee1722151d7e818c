// hobrancel: recomputes the statistics stored in a version-less pathway
// database (the standard or the lite set), optionally writes one statistic
// to a file, and saves the database under a new name.
//
// A wxWidgets console application (wxBase, no window): the parser's table
// and rules are wxCmdLineParser's, its messages go to the error stream, and
// the whole job runs in OnInit; OnRun hands back the exit status without
// starting an event loop.
#include <wx/app.h>
#include <wx/cmdline.h>
#include <wx/msgout.h>

#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "OutputLock.h"

#include "SyncedVersion.h"
#include "legacy/tools/DTIStatisticsUpdate.h"

namespace {

const wxCmdLineEntryDesc kCommandLine[] = {
    {wxCMD_LINE_OPTION, "i", "inputPaths", "paths input file (.dat)", wxCMD_LINE_VAL_STRING,
     wxCMD_LINE_OPTION_MANDATORY},
    {wxCMD_LINE_OPTION, "o", "outputPaths", "paths output file (.dat)", wxCMD_LINE_VAL_STRING,
     wxCMD_LINE_OPTION_MANDATORY},
    {wxCMD_LINE_OPTION, "v", "infoFile", "information for tractography parameters (.txt)", wxCMD_LINE_VAL_STRING,
     wxCMD_LINE_OPTION_MANDATORY},
    {wxCMD_LINE_OPTION, "s", "statIndex", "optional stat index of stat to save out", wxCMD_LINE_VAL_NUMBER, 0},
    {wxCMD_LINE_OPTION, "sp", "statPerPointIndex", "optional stat index of stat per point to save out",
     wxCMD_LINE_VAL_NUMBER, 0},
    {wxCMD_LINE_OPTION, "sf", "statFile", "optional stat file to save out", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, "sH", "statHeaderType", "Either 'all' or 'lite'.", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_NONE, nullptr, nullptr, nullptr, wxCMD_LINE_VAL_NONE, 0}};

std::string text(const wxString& s) { return std::string(s.utf8_str()); }

class MyApp : public wxAppConsole {
 public:
  bool OnInit() override {
    _status = run();
    return true;  // OnRun reports the status
  }
  int OnRun() override { return _status; }

 private:
  int run() {
    // The parser's reports (errors, usage) on the error stream.
    delete wxMessageOutput::Set(new wxMessageOutputStderr);
    wxCmdLineParser parser(kCommandLine, argc, argv);
    if (parser.Parse(true) != 0) return 1;

    legacy::DTIStatisticsUpdate::Options o;
    wxString value;
    parser.Found("i", &value);
    o.inputPaths = text(value);
    parser.Found("o", &value);
    o.outputPaths = text(value);
    parser.Found("v", &value);
    o.infoFile = text(value);
    if (parser.Found("sH", &value)) o.headerType = text(value);
    wxString statFile;
    long s = 0, sp = 0;
    const bool hasStatFile = parser.Found("sf", &statFile);
    const bool hasS = parser.Found("s", &s);
    const bool hasSP = parser.Found("sp", &sp);
    legacy::DTIStatisticsUpdate::chooseStatFile(o, hasStatFile, text(statFile), hasS, s, hasSP, sp);
    // One run writes the database (and the statistic file) at a time.
    std::vector<std::string> outputs{o.outputPaths};
    if (o.writeStatFile) outputs.push_back(o.statFile);
    std::vector<kelvane::OutputLock> locks;
    for (const std::string& output : outputs) {
      locks.push_back(kelvane::OutputLock::file(output));
      if (locks.back().refused()) {
        std::cerr << locks.back().message() << "\n";
        return 1;
      }
    }
    kelvane::OutputLock::holdForTest();
    try {
      // A database saved unsynced when the system stopped goes back to its
      // last synced version first.
      std::string message;
      if (!kelvane::SyncedVersion::recoverForProgram(o.inputPaths, false, message)) {
        std::cerr << "Cannot read " << o.inputPaths << ": " << message << "\n";
        return 1;
      }
      if (!message.empty()) std::cerr << message << "\n";
      legacy::DTIStatisticsUpdate::run(o);
    } catch (const std::bad_alloc&) {
      std::cerr << "Out of memory.\n";
      return 1;
    } catch (const std::exception& e) {
      std::cerr << e.what() << "\n";
      return 1;
    }
    return 0;
  }

  int _status = 1;
};

}  // namespace

wxIMPLEMENT_APP_CONSOLE(MyApp);
