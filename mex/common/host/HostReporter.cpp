/*
 * Forwards text, ticks and warnings straight to host calls and keeps no state.
 */
#include "HostReporter.h"

#include "mex.h"

namespace kelvane::mex {

// The fixed format prints percent signs in text literally.
void HostReporter::write(const std::string& text) { mexPrintf("%s", text.c_str()); }

void HostReporter::tick() { mexEvalString("fprintf('.'); drawnow;"); }

void HostReporter::warn(const std::string& text) { mexWarnMsgTxt(text.c_str()); }

}  // namespace kelvane::mex
