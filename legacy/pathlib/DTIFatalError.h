// The one error the older library raises where a run cannot go on (a broken
// invariant, an unusable input): the text to print and the exit status the
// program ends with. Library code throws it; programs print it and exit.
#pragma once

#include <stdexcept>
#include <string>

namespace legacy {

class DTIFatalError : public std::runtime_error {
 public:
  // A status of 0 would report a failure as success: it becomes 1.
  explicit DTIFatalError(const std::string& what, int status = 1)
      : std::runtime_error(what), _status(status == 0 ? 1 : status) {}
  int status() const { return _status; }

 private:
  int _status;
};

}  // namespace legacy
