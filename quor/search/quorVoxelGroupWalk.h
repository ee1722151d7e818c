// How a search process walks through the voxel groups of its partition: the
// offsets of every group (read from the partition's voxel-group index), the
// group ids in this process's own random order, the position in that order,
// and the rule that takes a crowded group several times in a row, each time
// a fresh random sample of at most maxSample of its pathways.
//
// Every random number comes from the process-wide rand(), so one seed gives
// one walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "quorVoxelGroupIndex.h"

class quorVoxelGroupWalk {
 public:
  static constexpr std::size_t maxSample = 2000;

  // N empty groups; the walk is not started.
  void setGroupCount(std::size_t n);
  std::size_t groupCount() const { return _vvVGOff.size(); }
  // Whether any group has an offset.
  bool hasOffsets() const;
  // Fills the groups from an index file of exactly groupCount() groups. On
  // any failure every group stays empty and message says why (Missing: the
  // file cannot be opened).
  quorVoxelGroupIndex::Status load(const std::string& name, std::string& message);
  // The offsets of every group (tests fill them directly).
  std::vector<VecOff>& groups() { return _vvVGOff; }

  // The ids 0 .. N-1 shuffled, the position at the first, no repeat pending.
  void start();
  // Takes the next group with at least one offset: its id into g and a
  // shuffled sample of at most maxSample of its offsets into sample. The
  // order is reshuffled whenever the position reaches its end, each time
  // with the line "Reshuffling VGIDs." on log (the master's stream; null on
  // the other processes). False when no group has an offset.
  bool next(int& g, VecOff& sample, std::ostream* log);

  // For j = 1 .. n-1: one rand() r, then entries j and r mod (j + 1) swap.
  template <class T>
  static void shuffle(std::vector<T>& v) {
    for (std::size_t j = 1; j < v.size(); ++j) {
      const std::size_t r = static_cast<std::size_t>(std::rand()) % (j + 1);
      if (r != j) std::swap(v[j], v[r]);
    }
  }

  // The walk's position, for tests.
  const std::vector<int>& order() const { return _vVGID; }
  std::size_t position() const { return _itVGID; }
  unsigned int pendingRepeats() const { return _nVGRepeat; }

 private:
  void reshuffle(std::ostream* log);

  std::vector<VecOff> _vvVGOff;  // offsets of every group, by group id
  std::vector<int> _vVGID;       // group ids in this process's order
  std::size_t _itVGID = 0;       // next entry of _vVGID to take
  std::uint16_t _nVGRepeat = 0;  // further takes of the current crowded group
};
