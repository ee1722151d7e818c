// How a kernel talks to its user without knowing the host: printed text,
// progress ticks and warnings. Modules pass the host's reporter
// (host/HostReporter.h); tests pass a RecordingReporter.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kelvane::mex {

class Reporter {
 public:
  virtual ~Reporter() = default;

  // printf-style text, as the host's print call shows it.
  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  virtual void write(const std::string& text) = 0;
  // One progress dot; the host may refresh (and notice an interrupt) here.
  virtual void tick() = 0;
  // A warning the host shows and carries on.
  virtual void warn(const std::string& text) = 0;
};

class NullReporter final : public Reporter {
 public:
  void write(const std::string&) override {}
  void tick() override {}
  void warn(const std::string&) override {}
};

// Keeps everything reported, in order; ticks also appear in `text` as '.'.
class RecordingReporter final : public Reporter {
 public:
  void write(const std::string& t) override { text += t; }
  void tick() override {
    ++ticks;
    text += '.';
  }
  void warn(const std::string& t) override { warnings.push_back(t); }

  std::string text;
  std::size_t ticks = 0;
  std::vector<std::string> warnings;
};

}  // namespace kelvane::mex
