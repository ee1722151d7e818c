// printf-style formatting into a std::string, for the modules' messages.
#pragma once

#include <cstdarg>
#include <string>

namespace kelvane::mex {

std::string formatText(const char* format, va_list args);

}  // namespace kelvane::mex
