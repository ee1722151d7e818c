// A text progress indicator drawn on the standard output, redrawn in place
// (carriage return) whenever the percentage passes the next bar character.
#pragma once

#include <cstdio>
#include <string>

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
  int width() const { return _width; }

 private:
  float _step;
  int _width;
  std::string _empty_bar;
  std::string _full_bar;
  float _next = 0.0f;
  std::FILE* _out;
};
