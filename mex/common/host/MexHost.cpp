#include "MexHost.h"

#include "mex.h"

#include <cstdlib>
#include <cstring>

namespace kelvane::mex {

namespace detail {

void copyMessage(char (&buffer)[kMessageCapacity], const char* text) noexcept {
  std::strncpy(buffer, text ? text : "", kMessageCapacity - 1);
  buffer[kMessageCapacity - 1] = '\0';
}

void raiseHostError(const char* text) {
  mexErrMsgTxt(text);
  std::abort();  // not reached: the host's error call never returns

}

}  // namespace detail

void atUnload(void (*hook)()) { mexAtExit(hook); }

}  // namespace kelvane::mex
