// printf-style formatting into a std::string, for the modules' messages.
#pragma once

#include <cstdarg>
#include <string>

namespace kelvane::mex {

std::string formatText(const char* format, va_list args);
// The same with the arguments given directly: formatString("Arg %d.", 3).
std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kelvane::mex
