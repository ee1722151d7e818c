/*
 * Formats printf-style text, then passes it to the subclass's write().
 */
#include "Reporter.h"

#include "TextFormat.h"

#include <cstdarg>

namespace kelvane::mex {

void Reporter::print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatText(format, args);
  va_end(args);
  // Empty text never reaches write().
  if (!text.empty()) write(text);
}

}  // namespace kelvane::mex
