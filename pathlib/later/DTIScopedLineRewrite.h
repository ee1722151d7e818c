// While it lives, whole lines written to a stream are rewritten with a table
// of text changes (DTILaterTexts::rewriteLine) before they reach the stream's
// own buffer. Lines are held until their newline, so that a line written in
// several pieces (and flushed after each, as the error stream is) is
// rewritten as one; what is left of an unfinished line is passed on when the
// rewrite ends. The stream gets its own buffer back at scope exit.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "DTILaterTexts.h"

class DTIScopedLineRewrite {
 public:
  DTIScopedLineRewrite(std::ostream& os, const std::vector<DTITextChange>& changes);
  ~DTIScopedLineRewrite();
  DTIScopedLineRewrite(const DTIScopedLineRewrite&) = delete;
  DTIScopedLineRewrite& operator=(const DTIScopedLineRewrite&) = delete;

 private:
  class LineBuf : public std::streambuf {
   public:
    LineBuf(std::streambuf* out, const std::vector<DTITextChange>& changes) : _out(out), _changes(changes) {}
    // Passes on what is left of an unfinished line.
    void finish();

   protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

   private:
    bool emitLine();
    std::streambuf* _out;
    const std::vector<DTITextChange>& _changes;
    std::string _line;
  };

  std::ostream& _os;
  std::streambuf* _saved;
  LineBuf _buf;
};
