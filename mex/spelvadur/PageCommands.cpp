/*
 * A fixed table maps each command name to its operand count and flag bits, and checkOperands lets
 * those bits decide which checks run. The shape helpers treat dimensions from the third on as
 * pages and do no checking themselves, so they rely on checkOperands having passed first.
 */
#include "PageCommands.h"

#include "MexError.h"

namespace kelvane::mex {

const CommandRecord ndcommand_list[] = {
    {"mult", PageCommand::Mult, 2, 0},
    {"inv", PageCommand::Inv, 1, kASquare | kAAtLeast2D},
    {"backslash", PageCommand::Backslash, 2, kASquare | kAAtLeast2D},
    {"version", PageCommand::Version, 0, 0},
    {"eig", PageCommand::Eig, 1, kASquare},
    {"mprod", PageCommand::Mprod, 1, kASquare | kAMayBeComplex},
    {nullptr, PageCommand::Version, 0, 0},
};

const CommandRecord* findCommand(const std::string& name) {
  for (const CommandRecord* c = ndcommand_list; c->name; ++c)
    if (name == c->name) return c;
  return nullptr;
}

// Dimensions {3, 3, 4, 5} give 20 pages and {3, 3} gives 1, the empty product; a zero among the
// page dimensions gives 0.
std::size_t OperandShape::pages() const {
  std::size_t n = 1;
  for (std::size_t k = 2; k < dims.size(); ++k) n *= dims[k];
  return n;
}

std::vector<std::size_t> OperandShape::pageDims() const {
  if (dims.size() <= 2) return {};
  return std::vector<std::size_t>(dims.begin() + 2, dims.end());
}

void checkOperands(const CommandRecord& command, const OperandShape& a, const OperandShape* b) {
  const unsigned flags = command.flags;
  // Page dimensions are compared only when both operands have them; otherwise the two-dimensional
  // one is a single page to be broadcast.
  if (b && a.dims.size() > 2 && b->dims.size() > 2) {
    if (a.dims.size() != b->dims.size()) throw Error("Invalid dimensions");
    for (std::size_t k = 2; k < a.dims.size(); ++k)
      if (a.dims[k] != b->dims[k]) throw Error("Dimensions after 2 must match");
  }
  if ((flags & kAAtLeast2D) && a.dims.size() < 2) throw Error("A must be at least 2D!");
  if (b && (flags & kBAtLeast2D) && b->dims.size() < 2) throw Error("B must be at least 2D!");
  if ((flags & kASquare) && a.rows() != a.cols()) throw Error("A must be square in first 2 dimensions");
  if (b && (flags & kBSquare) && b->rows() != b->cols()) throw Error("B must be square in first 2 dimensions");
  // No table row sets kBMayBeComplex, so a complex B is refused for every command.
  if ((a.complex && !(flags & kAMayBeComplex)) || (b && b->complex && !(flags & kBMayBeComplex)))
    throw Error("Complex arguments not yet supported");
  // Here and for backslash b is dereferenced without a test, so callers must pass it for these
  // two-array commands.
  if (command.command == PageCommand::Mult && a.cols() != b->rows())
    throw Error("Inner dimensions (first 2) don't match");
  if (command.command == PageCommand::Backslash && a.rows() != b->rows()) throw Error("First dimensions must match");
}

// Dimensions {3, 3, 4, 5, 2} give n = 3, factors = 4, products = 10 and a result of {3, 3, 5, 2}:
// the third dimension is multiplied away.
PageProductShape pageProductShape(const OperandShape& a) {
  PageProductShape s;
  s.n = a.rows();
  s.factors = a.dims.size() > 2 ? a.dims[2] : 1;
  s.products = 1;
  s.dims = {s.n, s.n};
  for (std::size_t k = 3; k < a.dims.size(); ++k) {
    s.products *= a.dims[k];
    s.dims.push_back(a.dims[k]);
  }
  return s;
}

std::vector<std::size_t> resultPageDims(const OperandShape& a, const OperandShape* b) {
  // With equal dimension counts A's are used, which checkOperands has already matched to B's.
  if (b && b->dims.size() > a.dims.size()) return b->pageDims();
  return a.pageDims();
}

}  // namespace kelvane::mex
