// The Reporter of a module call: text through the host's print call, a tick
// as "fprintf('.'); drawnow;" (a dot, and the host refreshes), warnings
// through the host's warning call. Only the host's thread may use it.
#pragma once

#include "Reporter.h"

namespace kelvane::mex {

class HostReporter final : public Reporter {
 public:
  void write(const std::string& text) override;
  void tick() override;
  void warn(const std::string& text) override;
};

}  // namespace kelvane::mex
