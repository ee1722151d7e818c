// How much address space a window needs, and whether the process has it.
// Under a memory cap, parts of the graphics stack under VTK end the process
// when an allocation fails (an exception through code that cannot throw,
// abort() in VTK and LLVM, a crash in the GL driver), so nothing can catch
// the failure once a window's set-up has started. A window is therefore set
// up only while the process has room for it under its address-space limit
// (RLIMIT_AS), with a reserve for the windows already open.
#pragma once

#include <cstddef>
#include <string>

namespace kelvane::mexvtk {

// Bytes the process may still map under its address-space limit; SIZE_MAX
// without a limit.
std::size_t AddressSpaceHeadroom();

// Bytes of address space the process maps now.
std::size_t AddressSpaceInUse();

// What a window's set-up (pipeline, GL context, first render) was seen to
// take, largest so far, and what the next one is expected to need.
class WindowMemory {
 public:
  // The room a window leaves for the renders of the windows already open
  // (and for the host); all a window needs before any set-up was measured.
  static constexpr std::size_t kMinimumBytes = std::size_t(512) << 20;

  // Room a new window should find: the largest set-up seen (the first
  // window's is the largest, with the graphics libraries' loading; one with
  // a pool of rendering threads per GL context takes far more than one
  // without), plus kMinimumBytes.
  static std::size_t Needed();
  // Records a set-up that took `bytes`.
  static void Record(std::size_t bytes);
  // Empty when `headroom` covers Needed(); else the refusal, e.g.
  // "not enough memory for another window (300 MB left under the
  // address-space limit, 1024 MB needed)".
  static std::string Refusal(std::size_t headroom);
};

}  // namespace kelvane::mexvtk
