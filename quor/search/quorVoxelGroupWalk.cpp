#include "quorVoxelGroupWalk.h"

#include <algorithm>
#include <limits>
#include <numeric>

void quorVoxelGroupWalk::setGroupCount(std::size_t n) {
  _vvVGOff.assign(n, VecOff());
  _vVGID.clear();
  _itVGID = 0;
  _nVGRepeat = 0;
}

quorVoxelGroupIndex::Status quorVoxelGroupWalk::load(const std::string& name, std::string& message) {
  return quorVoxelGroupIndex::read(name, _vvVGOff, message);
}

bool quorVoxelGroupWalk::hasOffsets() const {
  return std::any_of(_vvVGOff.begin(), _vvVGOff.end(), [](const VecOff& g) { return !g.empty(); });
}

void quorVoxelGroupWalk::start() {
  _vVGID.resize(_vvVGOff.size());
  std::iota(_vVGID.begin(), _vVGID.end(), 0);
  shuffle(_vVGID);
  _itVGID = 0;
  _nVGRepeat = 0;
}

void quorVoxelGroupWalk::reshuffle(std::ostream* log) {
  if (log) *log << "Reshuffling VGIDs." << std::endl;
  shuffle(_vVGID);
  _itVGID = 0;
}

bool quorVoxelGroupWalk::next(int& g, VecOff& sample, std::ostream* log) {
  if (_vVGID.empty()) return false;
  if (_itVGID >= _vVGID.size()) reshuffle(log);
  // Empty groups are passed over, across reshuffles, until a group with
  // offsets comes up; only a whole pass of the order without one (which the
  // first reshuffle of this call starts at the latest) means there is none.
  bool wholePass = _itVGID == 0;
  for (;;) {
    g = _vVGID[_itVGID];
    if (!_vvVGOff[static_cast<std::size_t>(g)].empty()) break;
    if (++_itVGID == _vVGID.size()) {
      if (wholePass) return false;
      reshuffle(log);
      wholePass = true;
    }
  }

  const VecOff& all = _vvVGOff[static_cast<std::size_t>(g)];
  sample = all;
  shuffle(sample);
  if (sample.size() > maxSample) {
    sample.resize(maxSample);
    if (_nVGRepeat == 0) {
      const std::size_t takes = all.size() / maxSample;
      _nVGRepeat = static_cast<std::uint16_t>(std::min<std::size_t>(takes, std::numeric_limits<std::uint16_t>::max()));
      if (log) *log << "Will repeat this VG " << takes << " more times." << std::endl;
    }
    --_nVGRepeat;
  }
  if (_nVGRepeat == 0) ++_itVGID;
  return true;
}
