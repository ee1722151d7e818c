// A text progress indicator drawn on the standard output, redrawn in place
// (carriage return) whenever the percentage passes the next bar character.
// With a label it prints the label and the value on a line of their own
// instead (programs that count rather than measure, such as a partition scan).
#pragma once

#include <cstdio>
#include <string>
#include <utility>

class ProgressBar {
 public:
  // width is clamped to 0..100 characters; out is where the bar is drawn.
  explicit ProgressBar(int width, std::FILE* out = stdout);
  ~ProgressBar();

  // Draws the bar when percent has reached the next drawing threshold.
  void update(float percent);
  // Draws the bar for percent now.
  void report(float percent);
  // The line report() draws for percent, without printing it.
  std::string line(float percent) const;
  float nextThreshold() const { return _next; }
  // An empty label (the default) draws the bar.
  void setLabel(std::string label) { _label = std::move(label); }
  const std::string& label() const { return _label; }
  int width() const { return _width; }

 private:
  float _step;
  int _width;
  std::string _empty_bar;
  std::string _full_bar;
  std::string _label;
  float _next = 0.0f;
  std::FILE* _out;
};
