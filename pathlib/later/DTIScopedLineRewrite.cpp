/*
 * Puts a LineBuf in place of a stream's buffer, gathers characters in _line and sends each
 * finished line, rewritten, to the saved buffer.
 */
#include "DTIScopedLineRewrite.h"

DTIScopedLineRewrite::DTIScopedLineRewrite(std::ostream& os, const std::vector<DTITextChange>& changes)
    : _os(os), _saved(os.rdbuf()), _buf(_saved, changes) {
  _os.rdbuf(&_buf);
}

DTIScopedLineRewrite::~DTIScopedLineRewrite() {
  // Without this the tail held in _line would be lost with _buf.
  _buf.finish();
  _os.rdbuf(_saved);
}

bool DTIScopedLineRewrite::LineBuf::emitLine() {
  const std::string line = DTILaterTexts::rewriteLine(_line, _changes);
  // Cleared before the write, so a line that fails to go out is dropped and not sent again with
  // the next one.
  _line.clear();
  return _out->sputn(line.data(), static_cast<std::streamsize>(line.size())) ==
         static_cast<std::streamsize>(line.size());
}

void DTIScopedLineRewrite::LineBuf::finish() {
  if (!_line.empty()) emitLine();
  _out->pubsync();
}

DTIScopedLineRewrite::LineBuf::int_type DTIScopedLineRewrite::LineBuf::overflow(int_type ch) {
  // An eof argument carries no character, so nothing is stored and success is reported.
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  _line.push_back(traits_type::to_char_type(ch));
  if (_line.back() == '\n' && !emitLine()) return traits_type::eof();
  return ch;
}

std::streamsize DTIScopedLineRewrite::LineBuf::xsputn(const char* s, std::streamsize n) {
  for (std::streamsize i = 0; i < n; ++i) {
    _line.push_back(s[i]);
    // The short count tells the stream that the write failed.
    if (s[i] == '\n' && !emitLine()) return i;
  }
  return n;
}

int DTIScopedLineRewrite::LineBuf::sync() {
  // An unfinished line stays held: it may still turn out to need rewriting.
  return _out->pubsync();
}
