/*
 * Turns a pathway's points into per-voxel entries held in four parallel lists, by one of two
 * routes. The thin route has init size the lists and then overwrites slot i for point i; the tube
 * route starts from empty lists and appends one or more entries per segment. unique_vox ends the
 * tube route and, on request, the thin one, folding the entries of a voxel into one. Its hash
 * table and group list are kept per thread, so repeated calls reuse their memory.
 */
#include "quorVoxFasc.h"

#include <cstdint>

#include "DTIMath.h"
#include "quorStop.h"

namespace {

constexpr double kPi = 3.141592653589793;

const quorVoxel kPlaceholderVoxel = {0, 0, 0};

std::uint32_t voxelHash(const quorVoxel& v) {
  std::uint64_t h = v[0] * 0x9E3779B97F4A7C15ull;
  h ^= v[1] * 0xC2B2AE3D27D4EB4Full;
  h ^= v[2] * 0x165667B19E3779F9ull;
  // The high bits are folded into the low ones because the table's mask keeps only low bits.
  return static_cast<std::uint32_t>(h ^ (h >> 31));
}

// The entries of one voxel while merging: the running mean and the sum over
// all entries, and over the entries of positive value.
struct MergeGroup {
  Vector3<float> meanAll, meanPos;
  float sumAll = 0, sumPos = 0;
  unsigned countAll = 0, countPos = 0;
};

// (1/m)·a + ((m - 1)/m)·mean, in float; the first member starts the mean.
void addToMean(Vector3<float>& mean, unsigned m, const Vector3<float>& a) {
  if (m == 1) {
    mean = a;
    return;
  }
  // m already counts a: for m = 4 the new member weighs 0.25 and the mean of the first three 0.75.
  const float w1 = 1.0f / static_cast<float>(m);
  const float w2 = static_cast<float>(m - 1) / static_cast<float>(m);
  mean.set(w1 * a.x + w2 * mean.x, w1 * a.y + w2 * mean.y, w1 * a.z + w2 * mean.z);
}

// Distinct voxels in the order of first occurrence, found through an
// open-addressing table that is reused between calls and cleared slot by
// slot, so that merging costs time in proportion to the entries.
class VoxelTable {
 public:
  // Must run before the first indexOf, with at least as many entries as there will be distinct
  // voxels. The table then stays at most half full, so a probe always ends at an empty slot. For
  // 20 entries the capacity doubles from 16 to 64.
  void reset(std::size_t entries) {
    for (std::size_t s : _used) _slots[s] = 0;
    _used.clear();
    _voxels.clear();
    std::size_t cap = 16;
    while (cap < 2 * entries) cap *= 2;
    if (_slots.size() < cap) _slots.assign(cap, 0);
    // Taken from the real size, not cap, since a table grown by an earlier call is kept. Both are
    // powers of two, which the mask relies on.
    _mask = _slots.size() - 1;
  }
  // The index of v among the distinct voxels, adding it when new.
  std::size_t indexOf(const quorVoxel& v) {
    std::size_t h = voxelHash(v) & _mask;
    while (_slots[h] != 0) {
      const std::size_t k = _slots[h] - 1;
      if (sameVoxel(_voxels[k], v)) return k;
      h = (h + 1) & _mask;
    }
    _voxels.push_back(v);
    _slots[h] = static_cast<std::uint32_t>(_voxels.size());
    _used.push_back(h);
    return _voxels.size() - 1;
  }
  const std::vector<quorVoxel>& voxels() const { return _voxels; }

 private:
  std::vector<std::uint32_t> _slots;  // 0: empty, else index + 1
  std::vector<std::size_t> _used;
  std::vector<quorVoxel> _voxels;
  std::size_t _mask = 0;
};

VoxelTable& voxelTable() {
  thread_local VoxelTable table;
  return table;
}

}  // namespace

void quorVoxFasc::init(const DTIPathway* pathway) {
  vV.clear();
  vT.clear();
  vF.clear();
  vP.clear();
  if (!pathway) return;
  const std::size_t n = static_cast<std::size_t>(pathway->getNumPoints());
  vV.assign(n, kPlaceholderVoxel);
  vT.assign(n, Vector3<float>());
  vF.assign(n, 0);
  vP.assign(n, 0.0f);
}

bool quorVoxFasc::voxelizePoint(const DTIPathway* pathway, unsigned int i, const quorData& I) {
  QUOR_CHECK(pathway);
  const unsigned int n = static_cast<unsigned int>(pathway->getNumPoints());
  if (!(i < n)) quor::invariantFailed(__func__, "nP<fascicle->getNumPoints()");
  // This step overwrites slot i, so init must have sized the lists for the same pathway.
  QUOR_CHECK(i < vV.size() && i < vT.size() && i < vF.size());
  vF[i] = static_cast<int>(i);
  quorVoxel v;
  // A pathway of one point has no tangent.
  if (n >= 2 && I.convertMM2SubVolInd(pathway->points()[i], v)) {
    vV[i] = v;
    vT[i] = pathway->getTangentV(static_cast<int>(i));
    return true;
  }
  vV[i] = kPlaceholderVoxel;
  vT[i] = Vector3<float>();
  return false;
}

bool quorVoxFasc::voxelizePointPair3(const DTIPathway* pathway, unsigned int i, const quorData& I, float diameter) {
  QUOR_CHECK(pathway);
  const unsigned int n = static_cast<unsigned int>(pathway->getNumPoints());
  if (!(n >= 1 && i < n - 1)) quor::invariantFailed(__func__, "nP<fascicle->getNumPoints()-1");
  const Vector3<float>& p1 = pathway->points()[i];
  const Vector3<float>& p2 = pathway->points()[i + 1];
  const Vector3<float> D = p2 - p1;
  const float L = D.length();
  const double d = diameter;
  // The volume of a cylinder, pi/4 · d² · L: a diameter of 1 mm and a length of 2 mm give about
  // 1.571 mm³.
  const float V = static_cast<float>(d * (d * kPi) * 0.25 * static_cast<double>(L));
  const int index = static_cast<int>(i);

  quorVoxel A, B;
  // The length limit also keeps the division by Ld below away from zero.
  const bool placed = I.convertMM2SubVolInd(p1, A) && I.convertMM2SubVolInd(p2, B) && static_cast<double>(L) >= 0.01;
  if (!placed) {
    vV.push_back(kPlaceholderVoxel);
    vT.push_back(Vector3<float>(3.0f, 0.0f, 0.0f));
    vF.push_back(index);
    vP.push_back(0.0f);
    return false;
  }
  const double Ld = static_cast<double>(L);
  const Vector3<float> t(static_cast<float>(D.x / Ld), static_cast<float>(D.y / Ld), static_cast<float>(D.z / Ld));
  if (sameVoxel(A, B)) {
    vV.push_back(A);
    vT.push_back(t);
    vF.push_back(index);
    vP.push_back(V);
    return true;
  }
  // Eleven samples t = 0, 0.1, ..., 1; each counts for the voxel entered last.
  quorVoxel crossed[11];
  // sample[k] is the first sample counted for crossed[k], and one more slot holds the end mark 11.
  // If A holds samples 0 to 3 and B is entered at 4, sample is 0, 4, 11 and the shares are 4/11
  // and 7/11 of V.
  int sample[12];
  int nc = 1;
  crossed[0] = A;
  sample[0] = 0;
  for (int s = 1; s <= 10; ++s) {
    const float u = static_cast<float>(s) / 10.0f;
    const Vector3<float> q(u * p2.x + (1.0f - u) * p1.x, u * p2.y + (1.0f - u) * p1.y, u * p2.z + (1.0f - u) * p1.z);
    quorVoxel v;
    // A sample outside the subvolume enters no voxel, so its share stays with the voxel before it.
    // A voxel left and entered again gets a second entry, which unique_vox later merges.
    if (I.convertMM2SubVolInd(q, v) && !sameVoxel(v, crossed[nc - 1])) {
      sample[nc] = s;
      crossed[nc++] = v;
      // The remaining samples all go to B. At s = 10 the sample is p2 itself, so B is reached
      // there at the latest.
      if (sameVoxel(v, B)) break;
    }
  }
  sample[nc] = 11;
  for (int k = 0; k < nc; ++k) {
    vV.push_back(crossed[k]);
    vT.push_back(t);
    vF.push_back(index);
    vP.push_back(static_cast<float>(sample[k + 1] - sample[k]) * V / 11.0f);
  }
  return true;
}

void quorVoxFasc::unique_vox() {
  QUOR_CHECK(vV.size()==vT.size());
  QUOR_CHECK(vP.size()==0 || vV.size()==vP.size());
  QUOR_CHECK(vF.size()==0 || vV.size()==vF.size());
  const std::size_t n = vV.size();
  VoxelTable& table = voxelTable();
  table.reset(n);
  thread_local std::vector<MergeGroup> groups;
  groups.clear();
  for (std::size_t e = 0; e < n; ++e) {
    const std::size_t k = table.indexOf(vV[e]);
    // New voxels get consecutive indices, so k equals the group count exactly when this voxel is
    // seen for the first time.
    if (k == groups.size()) groups.emplace_back();
    MergeGroup& g = groups[k];
    const Vector3<float> a = DTIMath::tangent2axis(vT[e]);
    const float value = vP.empty() ? 0.0f : vP[e];
    addToMean(g.meanAll, ++g.countAll, a);
    g.sumAll += value;
    if (value > 0.0f) {
      addToMean(g.meanPos, ++g.countPos, a);
      g.sumPos += value;
    }
  }
  const std::size_t m = groups.size();
  vV.assign(table.voxels().begin(), table.voxels().end());
  vT.resize(m);
  vP.resize(m);
  for (std::size_t k = 0; k < m; ++k) {
    const MergeGroup& g = groups[k];
    // Thin entries all have value 0 and so take meanAll. With values 0 and 0.4 in one voxel, only
    // the second entry sets the orientation, and the value is 0.4.
    vT[k] = g.countPos > 0 ? g.meanPos : g.meanAll;
    vP[k] = g.countPos > 0 ? g.sumPos : g.sumAll;
  }
  vF.assign(m, 0);
}

bool quorVoxFasc::voxelizeFascicle(const DTIPathway* pathway, const quorData& I, quorVoxFasc& vf, bool all,
                                   bool unique) {
  if (!pathway) return false;
  const unsigned int n = static_cast<unsigned int>(pathway->getNumPoints());
  if (n == 1) {  // no tangent
    vf.init(nullptr);
    return false;
  }
  vf.init(pathway);
  bool result = true;
  if (all) {
    for (unsigned int i = 0; i < n; ++i) vf.voxelizePoint(pathway, i, I);
  } else {
    for (unsigned int i = 0; i < n; ++i) {
      if (!vf.voxelizePoint(pathway, i, I)) {
        // The failing point's placeholder is kept as the last entry: if i = 3 fails, four entries
        // remain.
        const std::size_t taken = i + 1;
        vf.vV.resize(taken);
        vf.vT.resize(taken);
        vf.vF.resize(taken);
        vf.vP.resize(taken);
        result = false;
        break;
      }
    }
  }
  if (unique) vf.unique_vox();
  return result;
}

bool quorVoxFasc::voxelizeThickFascicle(const DTIPathway* pathway, const quorData& I, quorVoxFasc& vf,
                                        float diameter) {
  if (!pathway) return false;
  // The segment steps append, so entries left from an earlier use of vf must go first.
  vf.init(nullptr);
  const int n = pathway->getNumPoints();
  // With no point or one point the loop does not run, and vf ends up empty with the result still
  // true.
  for (int i = 0; i + 1 < n; ++i) vf.voxelizePointPair3(pathway, static_cast<unsigned int>(i), I, diameter);
  vf.unique_vox();
  return true;
}
