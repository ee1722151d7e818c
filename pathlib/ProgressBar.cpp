/*
 * Turns a percentage into a line of text and writes it to a stream. update() holds back calls
 * until the next threshold, report() writes regardless and leaves the threshold alone, and line()
 * only composes the text.
 */
#include "ProgressBar.h"

#include <algorithm>
#include <cmath>

ProgressBar::ProgressBar(int width, std::FILE* out) : _width(std::clamp(width, 0, 100)), _out(out) {
  // A bar of no characters is drawn at every call.
  _step = _width > 0 ? 100.0f / static_cast<float>(_width) : 0.0f;
  _empty_bar = "[" + std::string(static_cast<std::size_t>(_width), ' ') + "]";
  _full_bar = "[" + std::string(static_cast<std::size_t>(_width), '=') + "]";
}

ProgressBar::~ProgressBar() = default;

void ProgressBar::update(float percent) {
  if (percent >= _next) {
    // With 50 characters a step is 2 percent, so drawing at 7.3 sets the next threshold to 2 + 3 *
    // 2 = 8.
    if (_step > 0.0f) _next = _step + std::floor(percent / _step) * _step;
    report(percent);
  }
}

std::string ProgressBar::line(float percent) const {
  if (!_label.empty()) {
    char value[64];
    std::snprintf(value, sizeof value, "%3.2f\n", static_cast<double>(percent));
    return _label + value;
  }
  std::string bar;
  // The self-comparison catches NaN, which must not reach the integer conversion below.
  if (percent < _step || !(percent == percent)) {
    bar = _empty_bar;
  } else if (percent >= 100.0f) {
    bar = _full_bar;
  } else {
    bar = _empty_bar;
    const int k = std::clamp(static_cast<int>(std::floor(percent / 100.0f * static_cast<float>(_width))), 0, _width);
    for (int i = 0; i < k; ++i) bar[1 + i] = '=';
    // Stays inside the brackets: a bar of width 0 gets no marker.
    if (1 + k < static_cast<int>(bar.size()) - 1) bar[1 + k] = '|';
  }
  char value[64];
  std::snprintf(value, sizeof value, "%3.2f%%\r", static_cast<double>(percent));
  return bar + value;
}

void ProgressBar::report(float percent) {
  if (!_out) return;
  const std::string text = line(percent);
  std::fputs(text.c_str(), _out);
  // The bar ends without a newline, so a buffered stream could otherwise hold it back.
  std::fflush(_out);
}
