// Where long computations report their progress: a text and the fraction
// done. Without a listener they print on the error stream instead.
#pragma once

#include <string>

namespace legacy {

class ComputeListener {
 public:
  virtual ~ComputeListener() = default;
  virtual void progress(const std::string& text, double fraction) = 0;
};

}  // namespace legacy
