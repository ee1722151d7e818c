// The sub-pathway mode of Score: every stretch of a pathway that runs between
// points lying both in white matter and in a labelled region becomes a
// pathway of its own.
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>

#include "DTIStats.h"
#include "DTITrackingData.h"
#include "DTITractParamsFile.h"
#include "Score.h"

namespace {

// Voxel of p in vol, or false when p lies outside its grid.
bool voxelOf(const DTIVolume<float>& vol, const Vector3<float>& p, unsigned ijk[3]) {
  long v[3];
  for (int a = 0; a < 3; ++a) {
    const double f = std::floor(static_cast<double>(p[a]) / vol.voxSize[a]);
    if (!(f >= 0.0 && f < 4294967296.0)) return false;
    v[a] = static_cast<long>(f);
  }
  if (!vol.contains(v[0], v[1], v[2])) return false;
  for (int a = 0; a < 3; ++a) ijk[a] = static_cast<unsigned>(v[a]);
  return true;
}

}  // namespace

int Score::pointClass(const Vector3<float>& p) const {
  int c = 0;
  unsigned ijk[3];
  const DTIVolume<float>* wm = wmVolume();
  if (wm && voxelOf(*wm, p, ijk) &&
      std::fabs(wm->getScalar(ijk[0], ijk[1], ijk[2], 0)) > params()->_wm_threshold)
    ++c;
  // The label is read at the white-matter voxel; the volumes share one grid.
  const DTIVolume<float>* roi = roiVolume();
  if (roi && wm && voxelOf(*wm, p, ijk) && roi->contains(ijk[0], ijk[1], ijk[2])) {
    // Any positive label counts, not only the two region labels.
    if (DTITrackingData::labelOf(roi->getScalar(ijk[0], ijk[1], ijk[2], 0)) > 0) ++c;
  }
  return c;
}

std::vector<std::pair<int, int>> Score::findSegments(const std::vector<int>& classes) {
  std::vector<int> starts;
  std::vector<int> ends;
  std::size_t n = 0;  // closed segments
  for (std::size_t j = 0; j < classes.size(); ++j) {
    const int c = classes[j];
    if (c == 2) {
      if (starts.size() == n) {
        starts.push_back(static_cast<int>(j));  // a segment opens
      } else if (ends.size() == n) {
        ends.push_back(static_cast<int>(j));
      } else {
        ends[n] = static_cast<int>(j);  // the segment's end moves on
      }
    } else if (c == 0) {
      if (ends.size() < starts.size()) {
        starts.pop_back();  // a single region point is no segment
      } else if (n < starts.size()) {
        ++n;
      }
    }
  }
  if (ends.size() < starts.size()) starts.pop_back();
  std::vector<std::pair<int, int>> segments;
  segments.reserve(starts.size());
  for (std::size_t s = 0; s < starts.size(); ++s) segments.emplace_back(starts[s], ends[s]);
  return segments;
}

bool Score::findAndAddAllNonOutSubPathwaysToOutDB(DTIPathway* p, int index, DTIPathwayDatabase* out) {
  const int n = p->getNumPoints();
  std::vector<int> classes(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) classes[j] = pointClass(p->getPointV(j));
  const std::vector<std::pair<int, int>> segments = findSegments(classes);
  if (segments.empty()) return true;

  std::vector<double> likelihood;
  std::vector<double> prior;
  std::vector<double> absorption;
  DTIStats::scorePathway(p, lengthParam(), smoothParam(), shapeParam(), likelihood, prior, absorption,
                         _trackingData.get(), _freeEnds, false);
  if (likelihood.size() < static_cast<std::size_t>(n) || prior.size() < static_cast<std::size_t>(n)) {
    std::cerr << "Throwing out " << index << " pathway because it could not be scored point by point.\n";
    return false;
  }
  const double minusInf = -std::numeric_limits<double>::infinity();
  const unsigned minNodes = params()->_min_nodes;
  for (const auto& [a, b] : segments) {
    if (static_cast<unsigned>(b - a + 1) < minNodes) continue;
    auto q = std::make_unique<DTIPathway>(-1);
    q->reservePoints(b - a + 1);
    double s = 0.0;
    for (int k = a; k <= b; ++k) {
      if (s != minusInf) s = s + likelihood[k] + prior[k];
      q->append(p->getPointV(k));
    }
    if (!_aggScore) s = s / q->getNumPoints();
    addPathwayToOutDB(q.release(), out, static_cast<float>(s));
  }
  return true;
}

bool Score::saveAllSubPathways() {
  if (!needTrackingData()) return false;
  if (!roiVolume()) return fail("Cannot find sub-pathways without the ROI mask volume.");
  if (!initInputDB(_inputFile.c_str()) && !_inputDB) return false;
  const bool collect = inputKind(_outputFile, true) == InputKind::Pdb;
  std::unique_ptr<DTIPathwayDatabase> out = getOutputDB();
  bool first = true;
  long long count = 1;
  for (std::unique_ptr<DTIPathway> p = getPathway(); p; p = getPathway(), ++count) {
    const long long i = count - 1;
    if (!DTIStats::computeAllPathPointsInBounds(p.get(), pdfVolume())) {
      std::cerr << "Throwing out " << i << " pathway because it is outside image boundary.\n";
      continue;
    }
    findAndAddAllNonOutSubPathwaysToOutDB(p.get(), static_cast<int>(i), out.get());
    p.reset();
    // A .pdb output cannot be appended to: it is written once at the end.
    if (!collect && portionUsedUp()) {
      if (_verbose)
        std::cerr << "Examined " << count << " pathways, writing " << out->getNumFibers()
                  << " pathways to: " << _outputFile << ".\n";
      if (!writeOutputDB(out.get(), first)) return false;
      out = getOutputDB();
      first = false;
    }
  }
  // An input found damaged before anything was written leaves the output as
  // it was.
  if (_failed && first) return false;
  // The last write also creates the output when nothing was found, so a stale
  // file of an earlier run is never left in its place.
  if (out->getNumFibers() > 0 || first) {
    if (_verbose && collect)
      std::cerr << "Examined " << (count - 1) << " pathways, writing " << out->getNumFibers()
                << " pathways to: " << _outputFile << ".\n";
    if (!writeOutputDB(out.get(), first)) return false;
  }
  return !_failed;
}
