/*
 * Formats the text at construction, so what() only returns it.
 */
#include "MexError.h"

#include "TextFormat.h"

#include <cstdarg>

namespace kelvane::mex {

Error::Error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  m_text = formatText(format, args);
  va_end(args);
}

Error Error::verbatim(std::string text) {
  // The private default constructor skips formatting.
  Error e;
  e.m_text = std::move(text);
  return e;
}

}  // namespace kelvane::mex
