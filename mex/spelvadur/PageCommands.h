// spelvadur's commands: the table, the operand checks each command's flags
// ask for, and the shapes of pages and results. No host calls, so the rules
// are tested on their own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kelvane::mex {

// Check flags of a command.
enum CommandFlag : unsigned {
  kASquare = 1,
  kBSquare = 2,
  kAAtLeast2D = 4,
  kBAtLeast2D = 8,
  kAMayBeComplex = 16,
  kBMayBeComplex = 32,
};

enum class PageCommand { Mult = 1, Inv = 2, Backslash = 3, Version = 4, Eig = 5, Mprod = 6 };

struct CommandRecord {
  const char* name;  // nullptr ends the table
  PageCommand command;
  int arrays;
  unsigned flags;
};

extern const CommandRecord ndcommand_list[];

// The record of a name, or nullptr.
const CommandRecord* findCommand(const std::string& name);

// What the checks need of an operand.
struct OperandShape {
  std::vector<std::size_t> dims;  // at least two
  bool complex = false;

  std::size_t rows() const { return dims.size() > 0 ? dims[0] : 1; }
  std::size_t cols() const { return dims.size() > 1 ? dims[1] : 1; }
  // Pages counted over every dimension from the third on.
  std::size_t pages() const;
  // The dimensions from the third on.
  std::vector<std::size_t> pageDims() const;
};

// The checks of a command's flags, then the command's own (inner dimensions
// for mult, first dimensions for backslash), in order; the first failure
// throws its message. b is nullptr for one-array commands.
void checkOperands(const CommandRecord& command, const OperandShape& a, const OperandShape* b);

// The dimensions of the pages of a result: those of the operand with more
// dimensions (the other, a single page, is broadcast).
std::vector<std::size_t> resultPageDims(const OperandShape& a, const OperandShape* b);

// mprod's products along the third dimension of A (n x n pages): `factors`
// pages (the third dimension) multiplied into each of `products` results, one
// per page of the fourth and later dimensions; the result is n x n followed
// by A's dimensions from the fourth on.
struct PageProductShape {
  std::size_t n = 0;
  std::size_t factors = 0;
  std::size_t products = 0;
  std::vector<std::size_t> dims;
};
PageProductShape pageProductShape(const OperandShape& a);

// Where page p of a stack of `pages` pages of pageSize elements starts: a
// single page serves every p.
inline std::size_t pageOffset(std::size_t p, std::size_t pages, std::size_t pageSize) {
  return pages == 1 ? 0 : p * pageSize;
}

}  // namespace kelvane::mex
