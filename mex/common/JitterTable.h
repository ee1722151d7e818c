// The 97 fixed offsets in [0, 1) that jitter the registration modules'
// sampling grids, and the cursor that hands them out in turn.
#pragma once

#include <cstddef>

namespace kelvane::mex {

inline constexpr std::size_t kJitterTableSize = 97;
extern const float kJitterTable[kJitterTableSize];

// Starts at entry 0 (a fresh cursor for every call) and advances before each
// use, so the first value handed out is entry 1.
class JitterCursor {
 public:
  float next() {
    m_position = m_position + 1 == kJitterTableSize ? 0 : m_position + 1;
    return kJitterTable[m_position];
  }
  std::size_t position() const { return m_position; }

 private:
  std::size_t m_position = 0;
};

}  // namespace kelvane::mex
