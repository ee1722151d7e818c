// The search's work on one voxel group: loading the group's candidate
// pathways, the step, the filing of each step's fascicle and the rounds of
// steps with the group's convergence test. The order of every random draw
// is part of the behaviour: one seed gives one search.
#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <limits>
#include <utility>

#include <boost/make_shared.hpp>

#include "DTIMath.h"
#include "quorSA2.h"
#include "quorStop.h"

namespace {

// floor(u·n) for a uniform u in [0, 1], drawn again when u = 1 gives n.
std::size_t drawIndex(std::size_t n) {
  // n must be above 0: no index is below 0, so the loop would never end. With n = 5, u = 0.74
  // gives floor(3.7) = 3.
  for (;;) {
    const std::size_t o = static_cast<std::size_t>(std::floor(DTIMath::randzeroone() * static_cast<double>(n)));
    if (o < n) return o;
  }
}

// Takes entry o out of a list of the change set, later entries moving down.
void takeEntry(quorVecVoxFasc& list, std::size_t o, spPID& spid, spVFasc& svf) {
  // The two vectors are parallel, so both lose the same position. Erasing keeps the order of the
  // remaining entries, on which the meaning of every later draw depends.
  QUOR_CHECK(o < list.vPID.size() && list.vF.size() == list.vPID.size());
  spid = list.vPID[o];
  svf = list.vF[o];
  list.vPID.erase(list.vPID.begin() + static_cast<std::ptrdiff_t>(o));
  list.vF.erase(list.vF.begin() + static_cast<std::ptrdiff_t>(o));
}

void append(quorVecVoxFasc& list, const spPID& spid, const spVFasc& svf) {
  list.vPID.push_back(spid);
  list.vF.push_back(svf);
}

// (partition, offset) as one sortable key.
std::uint64_t pathwayKey(const quorPID& id) {
  // The cast to 16 unsigned bits keeps a negative FileNum from spreading its sign over the upper
  // half of the key. Partition 3 with offset 16 gives 3·2^32 + 16 = 12884901904.
  return (static_cast<std::uint64_t>(static_cast<std::uint16_t>(id.FileNum)) << 32) | id.nFileOffset;
}

}  // namespace

void quorSA2::FillModelDeltaFromVoxels(quorModelDelta& dS, VecOff& vVGOffsets, VecVF& vVGFasc,
                                       VecVxType& vvVGVoxType, int& nVGID) {
  std::ostream* log = masterLog();
  if (!_walk.next(nVGID, vVGOffsets, log)) {
    const std::string why = !_indexProblem.empty()
                                ? _indexProblem
                                : "Voxel-group index " + _indexName + " lists no pathway in any of its " +
                                      std::to_string(_walk.groupCount()) + " groups.";
    quor::stop(1, why + "\nWe were unable to find any voxel groups to process!!");
  }
  // This may leave no candidate at all. The change set is then empty too, and RunInnerVoxSteps
  // returns 0 without drawing.
  LoadVoxelPIDsFromOff(dS, vVGFasc, vvVGVoxType, vVGOffsets);
  if (log) *log << "Finished loading intersecting pathways for voxel " << nVGID << std::endl;
}

bool quorSA2::LoadVoxelPIDsFromOff(quorModelDelta& dS, VecVF& vVGFasc, VecVxType& vvVGVoxType, VecOff& vVGOffsets) {
  std::vector<quorPID> ids;
  ids.reserve(vVGOffsets.size());
  // The partition number is this process's rank, so only model fascicles with the same partition
  // number can match a candidate below; the others stay out of the change set.
  for (std::uint32_t off : vVGOffsets) ids.emplace_back(static_cast<std::int16_t>(_rank), off, -1, -1);
  std::vector<std::unique_ptr<DTIPathway>> pathways = _pdbMan.getPathwayByPID(ids);
  const std::size_t m = pathways.size();
  vVGFasc.clear();
  vVGFasc.resize(m);
  vvVGVoxType.clear();
  vvVGVoxType.resize(m);

  // The model's ids by pathway, each pathway's in list order, so that a
  // candidate finds its fascicles without a scan of the whole model.
  const std::vector<spPID>& model = S._vvf.vPID;
  std::vector<std::pair<std::uint64_t, std::size_t>> byPathway(model.size());
  for (std::size_t j = 0; j < model.size(); ++j) {
    QUOR_CHECK(model[j]);
    byPathway[j] = {pathwayKey(*model[j]), j};
  }
  // Pairs sort by key and then by model position, which gives the equal_range lookup its sorted
  // input and keeps the fascicles of one pathway in model order.
  std::sort(byPathway.begin(), byPathway.end());

  std::vector<char> keep(m, 0);
  // Candidates are taken from last to first, which fixes the order of dS.vIn. Another direction
  // would make the same draw pick another fascicle.
  for (std::size_t i = m; i-- > 0;) {
    if (!pathways[i]) continue;  // unreadable: the reader has said so
    quorPDBManager::voxelizeMarkSub(vVGFasc[i], vvVGVoxType[i], pathways[i].get(), I, _cl.fDiameter);
    pathways[i].reset();
    // A pathway of one point has no segment, so no tube and no sub-fascicle.
    if (vVGFasc[i].vF.empty()) continue;
    keep[i] = 1;
    // The comparator looks at the key alone, so the 0 in the probe has no effect and the range
    // holds every model fascicle of this pathway.
    const auto range = std::equal_range(byPathway.begin(), byPathway.end(),
                                        std::make_pair(pathwayKey(ids[i]), std::size_t(0)),
                                        [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto it = range.first; it != range.second; ++it) {
      const spPID& pid = model[it->second];
      QUOR_CHECK(*pid != NOFASC);
      auto svf = boost::make_shared<quorVoxFasc>();
      if (quorPDBManager::getSubFascFromFasc(*svf, *pid, vVGFasc[i], _cl.fDiameter)) append(dS.vIn, pid, svf);
    }
  }

  // Drop what was not kept, in order, from all three.
  std::size_t n = 0;
  for (std::size_t i = 0; i < m; ++i) {
    if (!keep[i]) continue;
    // The guard avoids moving a vector onto itself, which could lose its contents. With keep = 1,
    // 0, 1, entry 0 stays, entry 2 moves to slot 1 and n ends at 2.
    if (n != i) {
      vVGOffsets[n] = vVGOffsets[i];
      vVGFasc[n] = std::move(vVGFasc[i]);
      vvVGVoxType[n] = std::move(vvVGVoxType[i]);
    }
    ++n;
  }
  vVGOffsets.resize(n);
  vVGFasc.resize(n);
  vvVGVoxType.resize(n);

  _vSubFasc.assign(n, std::vector<quorPID>());
  _vSubFascListed.assign(n, 0);
  return true;
}

void quorSA2::CheckCandidates(const VecOff& vVGOffsets, const VecVF& vVGFasc, const VecVxType& vvVGVoxType) const {
  QUOR_CHECK(vVGOffsets.size() == vVGFasc.size() && vVGFasc.size() == vvVGVoxType.size());
  for (std::size_t i = 0; i < vVGFasc.size(); ++i) {
    const std::vector<int>& vF = vVGFasc[i].vF;
    // A last entry of 3 in vF, for example, requires exactly 5 voxel types.
    QUOR_CHECK(!vF.empty() && static_cast<std::size_t>(vF.back()) + 2 == vvVGVoxType[i].size());
  }
}

// The lists are found by candidate position alone, so they hold only while vVGOffsets is
// unchanged. LoadVoxelPIDsFromOff resets them after its compaction, and RunVoxelIteration empties
// them at its end.
const std::vector<quorPID>& quorSA2::SubFascicles(std::size_t o, const VecOff& vVGOffsets, const VecVF& vVGFasc,
                                                  const VecVxType& vvVGVoxType) {
  // Candidates loaded by other means than LoadVoxelPIDsFromOff start afresh.
  if (_vSubFasc.size() != vVGOffsets.size()) {
    _vSubFasc.assign(vVGOffsets.size(), std::vector<quorPID>());
    _vSubFascListed.assign(vVGOffsets.size(), 0);
  }
  if (!_vSubFascListed[o]) {
    const quorPID pathway(static_cast<std::int16_t>(_rank), vVGOffsets[o], 0, 0);
    // The clamp keeps a huge option value from turning negative: 3000000000 becomes 2147483647.
    const int minpts = static_cast<int>(std::min<unsigned int>(_cl.nMinPts, std::numeric_limits<int>::max()));
    quorPDBManager::findAllSubFasc(_vSubFasc[o], pathway, vVGFasc[o], vvVGVoxType[o], I, minpts, _cl.fDiameter);
    // A flag of its own, because a listed candidate may have no sub-fascicle; an empty list would
    // otherwise be searched for again on every draw.
    _vSubFascListed[o] = 1;
  }
  return _vSubFasc[o];
}

// The change is applied to the model first, which moves dSumQ, and is undone by the opposite call
// when the score has not risen. The chosen entry leaves its list before that, and
// UpdatePIDOnIteration files it afterwards.
void quorSA2::RunSAIteration(const VecOff& vVGOffsets, const VecVF& vVGFasc, const VecVxType& vvVGVoxType,
                             quorModelDelta& dS) {
  CheckCandidates(vVGOffsets, vVGFasc, vvVGVoxType);
  const double q0 = dSumQ;
  const std::size_t nTotalAdd = vVGOffsets.size() + dS.vRem.vPID.size();
  const std::size_t nTotalRem = dS.vIn.vPID.size() + dS.vAdd.vPID.size();
  QUOR_CHECK(nTotalAdd + nTotalRem > 0);

  // The coin is tossed only when both moves are possible. A toss in the forced cases would shift
  // all later draws of the same seed.
  bool removal;
  if (nTotalAdd == 0)
    removal = true;
  else if (nTotalRem == 0)
    removal = false;
  else
    removal = DTIMath::randzeroone() >= 0.5;

  spPID spid;
  spVFasc svf;
  EvolveType e;
  if (removal) {
    // One index covers vAdd and then vIn: with 2 added and 3 original fascicles, o = 3 takes
    // vIn[1].
    const std::size_t o = drawIndex(nTotalRem);
    const std::size_t nAdd = dS.vAdd.vPID.size();
    if (o < nAdd) {
      takeEntry(dS.vAdd, o, spid, svf);
      e = RemAdd;
    } else {
      takeEntry(dS.vIn, o - nAdd, spid, svf);
      e = RemIn;
    }
    S.removeFascicle(svf, spid, I, volScore.get(), dSumQ);
  } else {
    const std::size_t o = drawIndex(nTotalAdd);
    if (o < vVGOffsets.size()) {
      e = AddNew;
      const std::vector<quorPID>& subs = SubFascicles(o, vVGOffsets, vVGFasc, vvVGVoxType);
      // NOFASC marks a step that found nothing to add. The model and the lists then stay as they
      // are, but RunInnerVoxSteps still counts the step.
      spid = spPID(new quorPID(NOFASC));
      if (!subs.empty()) {
        *spid = subs[drawIndex(subs.size())];
        // A sub-fascicle in vAdd or vIn is already in the model, and one in vRem comes back only
        // through the AddRem branch, so none of them may enter as new.
        if (quorPID::VecHasSPID(dS.vRem.vPID, spid) || quorPID::VecHasSPID(dS.vAdd.vPID, spid) ||
            quorPID::VecHasSPID(dS.vIn.vPID, spid)) {
          *spid = NOFASC;
        } else {
          svf = boost::make_shared<quorVoxFasc>();
          if (!quorPDBManager::getSubFascFromFasc(*svf, *spid, vVGFasc[o], _cl.fDiameter)) *spid = NOFASC;
        }
      }
    } else {
      takeEntry(dS.vRem, o - vVGOffsets.size(), spid, svf);
      e = AddRem;
    }
    if (*spid != NOFASC) S.addFascicle(svf, spid, I, volScore.get(), dSumQ);
  }

  bool accepted = false;
  if (*spid != NOFASC) {
    // The subtraction is done in double before narrowing: a gain of 0.01 on a score of 1000000
    // survives, whereas two float scores would be equal. A gain of 0 or NaN is rejected.
    const float gain = static_cast<float>(dSumQ - q0);
    accepted = gain > 0.0f;
    if (!accepted) {
      if (removal)
        S.addFascicle(svf, spid, I, volScore.get(), dSumQ);
      else
        S.removeFascicle(svf, spid, I, volScore.get(), dSumQ);
    }
  }
  UpdatePIDOnIteration(accepted, e, spid, svf, dS);
}

// Keeps vIn and vAdd as the fascicles now in the model and vRem as original ones taken out. A
// removed addition or a rejected new one is dropped from the lists; its candidate can offer it
// again.
void quorSA2::UpdatePIDOnIteration(bool accepted, EvolveType e, spPID spid, spVFasc svf, quorModelDelta& dS) {
  QUOR_CHECK(spid);
  if (*spid == NOFASC) return;
  switch (e) {
    case RemIn:
      append(accepted ? dS.vRem : dS.vIn, spid, svf);
      break;
    case AddRem:
      append(accepted ? dS.vIn : dS.vRem, spid, svf);
      break;
    case RemAdd:
      if (!accepted) append(dS.vAdd, spid, svf);
      break;
    case AddNew:
      if (accepted) append(dS.vAdd, spid, svf);
      break;
    default:
      quor::invariantFailed(__func__, "EvolveType in 0..3");
  }
}

// Called once before the rounds, not in each, so a stall runs on across them: the default 100
// rounds of 50 steps can just reach the default run length of 5000.
void quorSA2::ResetGroupConvergence() {
  _bVGConverged = false;
  _nVGStall = 0;
  _dVGRefQ = dSumQ;
}

unsigned int quorSA2::RunInnerVoxSteps(const VecOff& vVGOffsets, const VecVF& vVGFasc, const VecVxType& vvVGVoxType,
                                       quorModelDelta& dS) {
  std::ostream* log = masterLog();
  const std::size_t n = vVGFasc.size();
  const bool work = n + dS.vAdd.vPID.size() + dS.vIn.vPID.size() + dS.vRem.vPID.size() != 0;
  const unsigned int steps = _cl.nRoundIters;
  if (work && log) {
    *log << "Intersection Size: " << n << " AddSize: " << dS.vAdd.vPID.size() << " InSize: " << dS.vIn.vPID.size()
         << " RemSize: " << dS.vRem.vPID.size() << std::endl;
    *log << "Attempting " << steps << " mutations per voxel..." << std::endl;
  }
  unsigned int j = 0;
  // Without work RunSAIteration would fail its check that something can be added or removed.
  if (steps == 0 || !work || _bVGConverged) return j;
  for (;;) {
    RunSAIteration(vVGOffsets, vVGFasc, vvVGVoxType, dS);
    ++j;
    if (log && j - 1 > 0 && (j - 1) % 2000 == 0)
      *log << "Iteration Model score: " << std::fixed << std::setprecision(2) << dSumQ << std::endl;
    // Gain is measured from the last reference, so small gains add up. With a threshold of 0.02, a
    // first gain of 0.015 counts as a stall; a second makes 0.03, which clears the count and moves
    // the reference.
    if (_dConvErrorVG > dSumQ - _dVGRefQ) {
      ++_nVGStall;
    } else {
      _nVGStall = 0;
      _dVGRefQ = dSumQ;
    }
    // Tested before the step limit, so that convergence on a round's last step is still noticed
    // and ends the remaining rounds.
    if (_nVGStall > _nConvRunLengthVG - 1u) {
      _bVGConverged = true;
      if (log) {
        *log << "Convergence threshold " << _dConvErrorVG << std::endl;
        *log << "Converged after only moving Q " << dSumQ - _dVGRefQ << " in " << _nVGStall << " iterations."
             << std::endl;
      }
      break;
    }
    if (j >= steps) break;
  }
  return j;
}
