// Feeds arbitrary bytes to the election's score files: the input cut into
// the files of up to eight processes (the first byte gives each file's
// length), each read back as a score, then the choice among them. Only a
// file of exactly 8 bytes has a score; the winner is the lowest rank of the
// highest score, and nobody wins when no file has a comparable score.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "ByteOrder.h"
#include "FuzzScratch.h"
#include "quorSA2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    std::filesystem::create_directories(fuzz::scratchPath());
    return fuzz::scratchPath() + "/";
  }();
  if (size == 0) return 0;
  const std::size_t each = data[0] % 12;  // 8 is a whole score, the others are not
  std::vector<double> scores;
  std::size_t at = 1;
  for (int r = 0; r < 8 && at <= size; ++r) {
    const std::size_t n = std::min(each + static_cast<std::size_t>(r % 2), size - at);
    std::string name;
    quorPID::getModelScoreFilename(name, folder, r);
    fuzz::writeWholeFile(name, data + at, n);
    scores.push_back(quorSA2::ReadScoreFile(name));
    const double expected = n == 8 ? kelvane::loadBE<double>(data + at) : -std::numeric_limits<double>::infinity();
    if (!(scores.back() == expected || (scores.back() != scores.back() && expected != expected))) std::abort();
    at += n;
    if (n == 0) break;
  }
  const int winner = quorSA2::ChooseWinner(scores);
  for (std::size_t r = 0; r < scores.size(); ++r) {
    if (winner < 0) {
      if (scores[r] > -std::numeric_limits<double>::infinity()) std::abort();
      continue;
    }
    const double best = scores[static_cast<std::size_t>(winner)];
    if (scores[r] > best || (static_cast<int>(r) < winner && scores[r] == best)) std::abort();
  }
  return 0;
}
