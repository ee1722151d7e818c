/*
 * Draws step directions and gives their log densities for the sampler, from tensors, from PDF
 * parameters or from the geometry of two steps joining fixed ends; it also draws lengths around a
 * centre and loads or builds the Ola tables. Positions are in voxel units, and a zero previous
 * direction marks a first step. The Vector3 forms do the work and the DTIVector forms convert
 * around them. A point with no usable data mostly gives false with a log density of minus
 * infinity, while bad files or records throw. The PDF-parameter functions share a per-thread table
 * of voxels, filled by sphVoxel, so derived values are reused along a tract.
 */
#include "legacy/sampler/DTIProbTractUtils.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "AtomicFileWriter.h"
#include "ByteOrder.h"
#include "legacy/pathlib/DTIFatalError.h"
#include "legacy/pathlib/DTIMath.h"
#include "legacy/pathlib/DTIStats.h"
#include "legacy/pathlib/DTIVoxelLookup.h"
#include "legacy/sampler/DTISamplerGeometry.h"

namespace legacy {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.14159265358979323846;
constexpr double kCCBOffset = 1.8;       // used as given, not log 2 pi
constexpr double kFirstStepOffset = 2.53;
constexpr double kStepOffset = 1.84;
constexpr double kOlaPriorStd = 0.628;

using V3 = Vector3<float>;

bool firstStep(const V3& prev) { return prev.x + prev.y + prev.z == 0.0f; }

// The tensor's principal direction and the FA at pos's nearest voxel.
bool tensorAt(const DTITensorVolumeInterface* tensors, const DTIScalarVolumeInterface* fa, const V3& pos,
              Vector3<float>& e, double& f) {
  DTIVoxel v;
  if (!tensors || !DTIVoxelLookup::nearest(*tensors, pos, v)) return false;
  e = tensors->getPrincipalDirection(v.x, v.y, v.z);
  f = DTIVoxelLookup::scalarAt(fa, pos);
  // A NaN or infinite axis or FA is refused here, so callers can derive a spread and an angle from
  // them without testing first.
  return std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.z) && std::isfinite(f);
}

// |N(0, s)| redrawn until below limit; false when no draw gets there.
bool polarAngle(double s, double limit, double& theta) {
  // A NaN angle never compares below limit, so a non-finite spread is refused before it can use up
  // the whole budget of draws.
  if (!std::isfinite(s)) return false;
  for (unsigned i = 0; i < DTIProbTractUtils::kMaxAngleDraws; ++i) {
    theta = std::fabs(DTIMath::randn(0, s));
    if (theta < limit) return true;
  }
  return false;
}

bool finite(const V3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Sets the density to zero, as a log, and returns false, so a caller can reject a point in one
// return statement.
bool fail(double& logp) {
  logp = -kInf;
  return false;
}

// The concentrations of the PDF parameters, in the probability's or the draw's form.
struct SphParams {
  // The three axes in the order of values 0-8. When sphParamsOf returns true, both forms hold
  // -205.01 <= G < H <= -1.
  Vector3<float> A, B, C;
  double G = 0, H = 0;
};

// The concentrations of one voxel's 14 values (p), in either form.
bool sphParamsOf(const float* p, bool forDraw, double mid, double width, double uniformS, SphParams& out) {
  out.A = Vector3<float>(p[0], p[1], p[2]);
  out.B = Vector3<float>(p[3], p[4], p[5]);
  out.C = Vector3<float>(p[6], p[7], p[8]);
  // A logistic that falls from uniformS towards 0 as value 11 grows, read below as an angle in
  // degrees. With mid 0.175, width 0.15 and uniformS 80, a value of 0.175 gives 40 and a value of
  // 0.325 gives about 0.004.
  const double g = uniformS / (1 + std::exp(-10 * (mid - p[11]) / width));
  // Values 12 and 13 split the angle g into two spreads, and each concentration is one over its
  // spread in radians squared. With g = 40 and values 1 and 3, a is 0.75: the spreads are 30 and
  // 10 degrees, k1 about 3.65 and k2 about 32.8. Two zeros give NaN, which ends as an unusable
  // voxel.
  const double a = static_cast<double>(p[13]) / (static_cast<double>(p[12]) + p[13]);
  const double k1 = 1 / std::pow(g * a * kPi / 180, 2);
  const double k2 = 1 / std::pow(g * (1 - a) * kPi / 180, 2);
  double q = p[10];
  double c0;
  if (forDraw) {
    // The draw form replaces a value 10 of 0 before it is combined with k1 and k2. In the other
    // form 0 passes through, makes G and H zero and is caught by the zero test below. A positive
    // value makes the square roots NaN, so the voxel is unusable in both.
    if (q < -205 || q == 0) q = -205;
    c0 = -q;
  } else {
    c0 = std::min(-q, 205.0);
  }
  // The denominator is the square of sqrt(c0) + sqrt(k1), so this combines the two by adding their
  // spreads: c0 = 100 and k1 = 25 give spreads 0.1 and 0.2, and G = -1 / 0.3^2, about -11.1.
  double G = -(c0 * k1) / (c0 + k1 + 2 * std::sqrt(c0 * k1));
  double H = -(c0 * k2) / (c0 + k2 + 2 * std::sqrt(c0 * k2));
  if (forDraw) {
    // Brings the pair into range and order. If either is beyond -205 both go to the limit;
    // otherwise G is pushed just below H when it is not there already, so G = -3 with H = -10
    // becomes -10.01.
    G = std::min(G, -1.0);
    if (H > -1) H = -1;
    if (H < -205) {
      H = -205;
      G = -205.01;
    } else if (G < -205) {
      H = -205;
      G = -205.01;
    } else if (G >= H) {
      G = H - 0.01;
    }
  } else if (H < -205 || G < -205 || G == 0 || H == 0) {
    H = -205;
    G = -205.01;
  } else {
    G = std::min(G, -1.0);
    H = std::min(H, -1.0);
    if (G >= H) G = H - 0.01;
  }
  out.G = G;
  out.H = H;
  // NaN passes through the comparisons above unchanged, so this test is what reports a record that
  // has no concentrations.
  return std::isfinite(G) && std::isfinite(H);
}

// One voxel's concentrations in one form, with what the draws and densities
// derive from them alone: the FB5 normaliser of (G, H) with its log, and for
// the draw form the prepared FB5 draw. A voxel is known by its values (and
// the shape values), never by its address alone.
struct SphVoxel {
  // Stays false until sphVoxel first fills the slot; no other field means anything before that.
  bool filled;
  DTIVoxel voxel;  // where the values were last read, for messages
  // A copy of the record, compared on every lookup, so a slot cannot serve values that have since
  // changed or that belong to another volume.
  float values[14];
  double mid, width, uniformS;
  // Reflects G and H alone: a record whose axes are zero can still be usable.
  bool usable;
  SphParams params;
  // Filled at first use. The normaliser is kept only when it is finite,
  // positive and of legal concentrations (the memo of normFB5 keeps the same
  // values; any other is computed again at every use, as its message is then
  // printed every time).
  bool normDone, normKept;
  // Set only when normKept is true; logFB5 and drawFB5 test that flag before they read it.
  double logNorm;
  // Whether fb5 was prepared from the present params; sphVoxel clears it when it refills the slot.
  bool fb5Done;
  ::DTIMath::FB5Sampler fb5;

  // normFB5(G, H), with its log kept when it may be.
  void prepareNorm() {
    if (normDone) return;
    // Set before the tests, so a normaliser that is turned down is not tried again here until the
    // slot is refilled.
    normDone = true;
    const double G = params.G, H = params.H;
    // Written as a negation so that NaN concentrations are turned down too.
    if (!(H <= 0 && G <= H)) return;
    const double c = ::DTIMath::normFB5(G, H);
    normKept = std::isfinite(c) && c > 0;
    if (normKept) logNorm = std::log(c);
  }
  // DTIMath::logFB5PDF(x, A, B, G, H): with a kept normaliser the same call
  // on its log, which is what that function computes from it.
  double logFB5(const V3& x) {
    prepareNorm();
    if (!normKept) return ::DTIMath::logFB5PDF(x, params.A, params.B, params.G, params.H);
    return ::DTIMath::logFB5PDF(x, params.A, params.B, params.G, params.H, logNorm);
  }
  // DTIMath::randFB5Vector(A, B, C, G, H): the same draw, prepared once. (Its
  // envelope's 1F1(1/2; 3/2; k) prints nothing for any k, so nothing that a
  // new preparation would print is lost.)
  // At most DTIProbTractUtils::kMaxFB5Draws draws: a record under which the
  // envelope's draws are never accepted ends the run, naming the voxel.
  V3 drawFB5() {
    prepareNorm();
    V3 t;
    bool drawn;
    // Without a kept normaliser the sampler is a temporary for this one draw, and normFB5 runs
    // again each time. Otherwise the sampler is built at the first draw of the record and reused.
    if (!normKept) {
      drawn = ::DTIMath::FB5Sampler(params.A, params.B, params.C, params.G, params.H,
                                    std::log(::DTIMath::normFB5(params.G, params.H)))
                  .draw(t, DTIProbTractUtils::kMaxFB5Draws);
    } else {
      if (!fb5Done) {
        fb5 = ::DTIMath::FB5Sampler(params.A, params.B, params.C, params.G, params.H, logNorm);
        fb5Done = true;
      }
      drawn = fb5.draw(t, DTIProbTractUtils::kMaxFB5Draws);
    }
    if (!drawn) {
      std::ostringstream m;
      m << "Sampling gave up at voxel (" << voxel.x << ", " << voxel.y << ", " << voxel.z
        << ") of the PDF parameters volume: " << DTIProbTractUtils::kMaxFB5Draws
        << " direction draws were all rejected. Likely causes: values of that voxel that are extreme or not finite "
           "(after the header's scaling), or axes that are not unit and orthogonal.";
      throw DTIFatalError(m.str());
    }
    return t;
  }
};

// The voxels last read, per form, in slots chosen by voxel index: a growth
// and the walks along pathways revisit the voxels of one tract many times.
constexpr std::size_t kSphSlots = 256;

// The unsigned casts make the products wrap in a defined way. Voxel (1, 0, 0) gives h = 73856093
// and slot 106. Two voxels may share a slot: the later one replaces the earlier, which costs a new
// computation but cannot give a wrong value, as sphVoxel compares the record itself.
std::size_t sphSlot(const DTIVoxel& v) {
  const std::uint32_t h = static_cast<std::uint32_t>(v.x) * 73856093u ^ static_cast<std::uint32_t>(v.y) * 19349663u ^
                          static_cast<std::uint32_t>(v.z) * 83492791u;
  return (h ^ (h >> 13)) % kSphSlots;
}

// The voxel of pos in the given form; null when there is no voxel there.
// zeroAxis: components 0-2 of the voxel are all zero.
SphVoxel* sphVoxel(const DTIVectorVolumeInterface* pdf, const V3& pos, bool forDraw, double mid, double width,
                   double uniformS, bool& zeroAxis) {
  // Looks up or fills the slot of the voxel nearest to pos. The pointer returned stays good only
  // until a later call on the same thread refills that slot, so callers use it at once and do not
  // keep it.
  zeroAxis = false;
  DTIVoxel v;
  if (!pdf) return nullptr;
  DTIStats::requirePDFVolume(pdf);
  if (!DTIVoxelLookup::nearest(*pdf, pos, v)) return nullptr;
  const float* p = pdf->getVectorElements(v.x, v.y, v.z);
  zeroAxis = p[0] == 0 && p[1] == 0 && p[2] == 0;
  // One table per thread needs no lock, and one per form is needed because the two forms derive
  // different G and H from the same record.
  static thread_local std::unique_ptr<SphVoxel[]> table[2];
  std::unique_ptr<SphVoxel[]>& slots = table[forDraw ? 1 : 0];
  // make_unique value-initialises the array, so each slot starts with filled false although
  // SphVoxel gives that field no initialiser.
  if (!slots) slots = std::make_unique<SphVoxel[]>(kSphSlots);
  SphVoxel& e = slots[sphSlot(v)];
  // Set before the comparison, because a different voxel with the same values can match this slot
  // and the error message in drawFB5 must name the one read last.
  e.voxel = v;
  // A comparison of bytes, so a record that holds NaN still matches itself and is not derived
  // again at each visit.
  if (e.filled && std::memcmp(e.values, p, sizeof e.values) == 0 && e.mid == mid && e.width == width &&
      e.uniformS == uniformS)
    return &e;
  e.filled = true;
  std::memcpy(e.values, p, sizeof e.values);
  e.mid = mid;
  e.width = width;
  e.uniformS = uniformS;
  e.usable = sphParamsOf(p, forDraw, mid, width, uniformS, e.params);
  // The normaliser and the prepared sampler belong to the previous record; if these flags stayed
  // set, draws would come from the old voxel.
  e.normDone = e.normKept = e.fb5Done = false;
  return &e;
}

}  // namespace

// ----- PDF records -------------------------------------------------------------------

void DTIProbTractUtils::requireUsablePDFRecords(const DTIVectorVolumeInterface& pdf, const std::string& file) {
  // Visits the voxels with x running fastest and throws at the first record that fails, so the
  // message names one voxel even when more are bad.
  DTIStats::requirePDFVolume(&pdf);
  unsigned nx = 0, ny = 0, nz = 0;
  pdf.getDimension(nx, ny, nz);
  constexpr double kMaxMagnitude = 1e30;
  constexpr double kAxisTolerance = 0.01;
  for (unsigned z = 0; z < nz; ++z)
    for (unsigned y = 0; y < ny; ++y)
      for (unsigned x = 0; x < nx; ++x) {
        const float* p = pdf.getVectorElements(int(x), int(y), int(z));
        const char* why = nullptr;
        for (int c = 0; c < 14 && !why; ++c)
          if (!std::isfinite(p[c]) || std::fabs(p[c]) > kMaxMagnitude)
            why = "a value that is not finite or of magnitude above 1e30";
        // A record whose nine axis values are all zero is let through: it holds no axes to test.
        bool noAxes = true;
        for (int c = 0; c < 9; ++c) noAxes = noAxes && p[c] == 0;
        if (!why && !noAxes) {
          double axis[3][3];
          for (int a = 0; a < 3; ++a)
            for (int c = 0; c < 3; ++c) axis[a][c] = p[3 * a + c];
          // Starting b at a gives six products: three of an axis with itself, which must be near
          // 1, and three of different axes, which must be near 0. The products are squared
          // lengths, so an axis of length 1.004 passes (1.008) and one of length 1.01 does not
          // (1.0201).
          for (int a = 0; a < 3 && !why; ++a)
            for (int b = a; b < 3 && !why; ++b) {
              const double d = axis[a][0] * axis[b][0] + axis[a][1] * axis[b][1] + axis[a][2] * axis[b][2];
              if (std::fabs(d - (a == b ? 1.0 : 0.0)) > kAxisTolerance)
                why = "axes (values 0-8) that are not unit vectors orthogonal to each other within 0.01";
            }
        }
        if (!why) continue;
        std::ostringstream m;
        m << "The PDF parameters volume " << file << " holds at voxel (" << x << ", " << y << ", " << z << ") " << why
          << ": no direction can be drawn from it.";
        throw DTIFatalError(m.str());
      }
}

// ----- lengths ----------------------------------------------------------------------

unsigned DTIProbTractUtils::drawClosedFormLength(unsigned center, unsigned lo, unsigned hi) {
  // u1 picks the kind of move: none below 0.25, 1 to 4 below 0.65, otherwise 5 or more. u2 picks
  // the side and u3 the size within that kind. With center 10, lo 4, hi 20, u1 = 0.5, u2 = 0.3 and
  // u3 = 0.6, the move goes down with R = 6 and k = 1 + floor(2.4) = 3, giving 7.
  if (lo > hi) hi = lo;
  const float u1 = static_cast<float>(DTIMath::randzeroone());
  unsigned c, down, up;
  // A center at or outside an end of the range is moved to that end, which leaves one side empty.
  if (center <= lo) {
    c = lo;
    down = 0;
    up = hi - lo;
  } else if (center >= hi) {
    c = hi;
    down = hi - lo;
    up = 0;
  } else {
    c = center;
    down = c - lo;
    up = hi - c;
  }
  const double u2 = DTIMath::randzeroone();
  const bool goDown = u2 < 0.5;
  // On an empty side R is 0 and the length stays. At an end of a range with more than one length,
  // the chance of staying is therefore 0.5 + 0.5 * 0.25 = 0.625.
  const unsigned R = goDown ? down : up;
  unsigned k = 0;
  if (!(u1 < 0.25 || R == 0)) {
    const double u3 = DTIMath::randzeroone();
    // When the side has at most 4 lengths the far moves do not exist, and their share of u1 goes
    // to the near ones.
    if (u1 < 0.65 || R <= 4)
      k = 1 + static_cast<unsigned>(std::floor(u3 * std::min(R, 4u)));
    else
      k = 5 + static_cast<unsigned>(std::floor(u3 * (R - 4)));
  }
  // Computed in signed form so that a move down cannot wrap. As k is at most R the result stays in
  // the range, but a range that starts at 0 can give 0, which is refused.
  const long result = goDown ? static_cast<long>(c) - static_cast<long>(k) : static_cast<long>(c) + static_cast<long>(k);
  if (result <= 0) throw DTIFatalError("(int)new_center + diff > 0");
  return static_cast<unsigned>(result);
}

double DTIProbTractUtils::getProbDrawClosedFormLength(unsigned value, unsigned center, unsigned lo, unsigned hi) {
  if (lo > hi) hi = lo;
  if (center <= lo) return center >= hi ? 1.0 : 0.625;
  if (center >= hi) return 0.625;
  // Distance and room are both measured on the side of center where value lies, as the draw does.
  long d = static_cast<long>(value) - static_cast<long>(center);
  long R;
  if (d >= 0) {
    R = static_cast<long>(hi) - static_cast<long>(center);
  } else {
    d = -d;
    R = static_cast<long>(center) - static_cast<long>(lo);
  }
  // The draw stays when u1 is below 0.25 whichever side it picked, so this share is not halved.
  if (d == 0) return 0.25;
  // A length beyond the range is never drawn.
  if (d > R) return 0.0;
  // The far share 0.35, times one half for the side, spread over the R - 4 far lengths: with R = 9
  // each has 0.035. R is above 4 here because d is and d does not exceed R, so the divisor is
  // positive.
  if (d > 4) return 0.175 / static_cast<double>(R - 4);
  return R <= 4 ? 0.375 / static_cast<double>(R) : 1.0 / 15;
}

// ----- absorption ----------------------------------------------------------------------

double DTIProbTractUtils::computeCCBAbsorptionRate(const DTIScalarVolumeInterface* fa, const V3& p, const V3& pos,
                                                   const V3& size, double t) {
  // The sign of t is a switch and its size is the threshold. With t = 0.19 a point in the box is
  // absorbed only where FA is negative; with t = -0.19 it is absorbed anywhere in the box. Outside
  // the box the sign has no effect: both absorb where FA is at most 0.19 in magnitude.
  const double f = DTIVoxelLookup::scalarAt(fa, p);
  if (DTISamplerGeometry::inBox(p, pos, size)) return (t < 0 || f < 0) ? 1.0 : 0.0;
  return std::fabs(f) <= std::fabs(t) ? 1.0 : 0.0;
}

double DTIProbTractUtils::computeCCBAbsorptionRate(const DTIScalarVolumeInterface* fa, const DTIVector& p,
                                                   const DTIVector& pos, const DTIVector& size, int, double t) {
  return computeCCBAbsorptionRate(fa, toVector3(p), toVector3(pos), toVector3(size), t);
}

// ----- tensor-based tangents --------------------------------------------------------------

bool DTIProbTractUtils::drawTangentFromClosedCCB(const DTITensorVolumeInterface* tensors,
                                                 const DTIScalarVolumeInterface* fa, const V3& pos, const V3& prev,
                                                 V3& out, double& logp, bool noAxis, double std) {
  // Chooses a direction d and a spread by case, then tilts d by a random polar angle and turns it
  // by a uniform azimuth. logp is the log density of the polar angle less a fixed offset.
  V3 e;
  double f = 0;
  if (!tensorAt(tensors, fa, pos, e, f)) return fail(logp);
  const double s = DTIMath::getStdParker(f);
  V3 d;
  double theta = 0;
  if (firstStep(prev)) {
    // The principal direction is an axis without a sense, so each sign gets half the draws; the
    // limit of pi/2 then keeps the tilt within a right angle of the sign chosen.
    d = DTIMath::randzeroone() >= 0.5 ? -e : e;
    if (!polarAngle(s, kPi / 2, theta)) return fail(logp);
    logp = DTIMath::lognormPDF(theta, 0, s, kPi / 2) - kCCBOffset;
  } else if (!noAxis && f > 0.3) {
    // The axis is given the sign that agrees with the previous direction, so that the pathway does
    // not turn back on itself.
    d = e.dot(prev) >= 0 ? e : -e;
    if (!polarAngle(s, kPi, theta)) return fail(logp);
    logp = DTIMath::lognormPDF(theta, 0, s, kPi) - kCCBOffset;
  } else {
    // With FA at or below 0.3, or with noAxis, the step follows the previous direction and its
    // spread is the caller's std, not the one taken from FA.
    d = prev;
    if (!polarAngle(std, kPi, theta)) return fail(logp);
    logp = DTIMath::lognormPDF(theta, 0, std, kPi) - kCCBOffset;
  }
  const double phi = 2 * kPi * DTIMath::randzeroone();
  out = ::DTIMath::perturbVector(d, theta, phi);
  if (!finite(out) || !std::isfinite(logp)) return fail(logp);
  return true;
}

bool DTIProbTractUtils::drawTangentFromClosedCCB(const DTITensorVolumeInterface* tensors,
                                                 const DTIScalarVolumeInterface* fa, const DTIVector& pos,
                                                 const DTIVector& prev, DTIVector& out, double& logp, DTIPathWeight,
                                                 bool noAxis, double std) {
  V3 t;
  const bool ok = drawTangentFromClosedCCB(tensors, fa, toVector3(pos), toVector3(prev), t, logp, noAxis, std);
  // A failed draw leaves the caller's out as it was, while logp is written in either case.
  if (ok) out = toDTIVector(t);
  return ok;
}

bool DTIProbTractUtils::calcProbFromClosedCCB(const DTITensorVolumeInterface* tensors,
                                              const DTIScalarVolumeInterface* fa, const V3& pos, const V3& prev,
                                              const V3& t, double& logp, bool noAxis, double std) {
  // Takes the same three cases as the draw above, with the angle measured from the given tangent.
  // The tests on prev, noAxis and FA must stay alike in both.
  V3 e;
  double f = 0;
  if (!tensorAt(tensors, fa, pos, e, f)) return fail(logp);
  const double s = DTIMath::getStdParker(f);
  if (firstStep(prev)) {
    // On a first step the tangent may have come from either sign of the axis, so the two densities
    // are averaged before the log is taken.
    logp = std::log(0.5 * (DTIMath::normPDF(::DTIMath::angle(e, t), 0, s, kPi / 2) +
                           DTIMath::normPDF(::DTIMath::angle(-e, t), 0, s, kPi / 2))) -
           kCCBOffset;
  } else if (!noAxis && f > 0.3) {
    const V3 d = e.dot(prev) >= 0 ? e : -e;
    logp = DTIMath::lognormPDF(::DTIMath::angle(d, t), 0, s, kPi) - kCCBOffset;
  } else {
    logp = DTIMath::lognormPDF(::DTIMath::angle(prev, t), 0, std, kPi) - kCCBOffset;
  }
  // Only NaN is a failure here: minus infinity is returned with true, as a density of zero.
  if (std::isnan(logp)) return fail(logp);
  return true;
}

bool DTIProbTractUtils::calcProbFromClosedCCB(const DTITensorVolumeInterface* tensors,
                                              const DTIScalarVolumeInterface* fa, const DTIVector& pos,
                                              const DTIVector& prev, const DTIVector& tangent, double& logp,
                                              DTIPathWeight, bool noAxis, double std) {
  return calcProbFromClosedCCB(tensors, fa, toVector3(pos), toVector3(prev), toVector3(tangent), logp, noAxis, std);
}

bool DTIProbTractUtils::drawTangentFromClosedECCBNoBounds(const DTITensorVolumeInterface* tensors,
                                                          const DTIScalarVolumeInterface* fa, const DTIVector& pos,
                                                          const DTIVector&, const DTIVector& prev, double, unsigned,
                                                          unsigned, DTIVector& out, double& logp, DTIPathWeight w,
                                                          const DTIVector&) {
  // noAxis is set, so a step after the first spreads about prev by kEccbStd, and the unnamed
  // arguments have no effect. The tensor is still read, so a position without one fails.
  return drawTangentFromClosedCCB(tensors, fa, pos, prev, out, logp, w, true, DTIProbTractUtils::kEccbStd);
}

bool DTIProbTractUtils::calcProbFromClosedECCBNoBounds(const DTITensorVolumeInterface* tensors,
                                                       const DTIScalarVolumeInterface* fa, const DTIVector& pos,
                                                       const DTIVector&, const DTIVector& prev,
                                                       const DTIVector& tangent, double, unsigned, unsigned,
                                                       double& logp, DTIPathWeight w, const DTIVector&) {
  // Must pass the same noAxis and spread as the draw above, or the density would be that of
  // another distribution.
  return calcProbFromClosedCCB(tensors, fa, pos, prev, tangent, logp, w, true, DTIProbTractUtils::kEccbStd);
}

// ----- PDF-parameter tangents --------------------------------------------------------------

bool DTIProbTractUtils::drawTangentFromClosedCCBSph(const DTIVectorVolumeInterface* pdf, const V3& pos,
                                                    const V3& prev, V3& out, double& logp, double mid, double width,
                                                    double uniformS) {
  // A first step is drawn from the voxel's FB5. A later step is drawn from it only when the voxel
  // is concentrated enough, and is then given a sense from prev.
  bool zeroAxis = false;
  SphVoxel* voxel = sphVoxel(pdf, pos, true, mid, width, uniformS, zeroAxis);
  if (!voxel || !voxel->usable) return fail(logp);
  const SphParams& sp = voxel->params;
  V3 t;
  if (firstStep(prev)) {
    t = voxel->drawFB5();
    logp = voxel->logFB5(t) - kFirstStepOffset;
  } else {
    // A weakly concentrated voxel is passed over in favour of a Watson draw of concentration 32
    // about prev: G = -11.1 goes this way, G = -60 takes the FB5. calcProbFromClosedCCBSph uses
    // the same limit, and the two must change together.
    if (sp.G > -32) {
      t = ::DTIMath::randWatsonVector(prev, 32);
      logp = ::DTIMath::logWatsonPDF(t.dot(prev), 32) - kStepOffset;
    } else {
      t = voxel->drawFB5();
      logp = voxel->logFB5(t) - kStepOffset;
    }
    // Turns t when it and prev lie on opposite sides of the plane normal to C: 0.8 for prev and
    // -0.6 for t reverses t. logp is not computed again after the turn.
    const float cp = sp.C.dot(prev), cn = sp.C.dot(t);
    if ((cp >= 0 && cn < 0) || (cp < 0 && cn > 0)) t = -t;
  }
  out = t;
  if (!finite(out) || std::isnan(logp)) return fail(logp);
  return true;
}

bool DTIProbTractUtils::drawTangentFromClosedCCBSph(const DTIVectorVolumeInterface* pdf, const DTIVector& pos,
                                                    const DTIVector& prev, DTIVector& out, double& logp,
                                                    DTIPathWeight, double, double mid, double width, double uniformS) {
  V3 t;
  const bool ok = drawTangentFromClosedCCBSph(pdf, toVector3(pos), toVector3(prev), t, logp, mid, width, uniformS);
  if (ok) out = toDTIVector(t);
  return ok;
}

bool DTIProbTractUtils::calcProbFromClosedCCBSph(const DTIVectorVolumeInterface* pdf, const V3& pos, const V3& prev,
                                                 const V3& tangent, double& logp, double mid, double width,
                                                 double uniformS) {
  bool zeroAxis = false;
  SphVoxel* voxel = sphVoxel(pdf, pos, false, mid, width, uniformS, zeroAxis);
  // Zero axes are tested apart from usable, which says only that G and H are finite.
  if (zeroAxis || !voxel || !voxel->usable) return fail(logp);
  const SphParams& sp = voxel->params;
  if (firstStep(prev)) {
    logp = voxel->logFB5(tangent) - kFirstStepOffset;
  } else {
    // The dot product with prev stands for a cosine, so the tangent is normalised before it is
    // used.
    const V3 t = DTISamplerGeometry::norm(tangent);
    if (sp.G > -32)
      logp = ::DTIMath::logWatsonPDF(t.dot(prev), 32) - kStepOffset;
    else
      logp = voxel->logFB5(t) - kStepOffset;
  }
  if (std::isnan(logp)) return fail(logp);
  return true;
}

bool DTIProbTractUtils::calcProbFromClosedCCBSph(const DTIVectorVolumeInterface* pdf, const DTIVector& pos,
                                                 const DTIVector& prev, const DTIVector& tangent, double& logp,
                                                 DTIPathWeight, double, double mid, double width, double uniformS) {
  return calcProbFromClosedCCBSph(pdf, toVector3(pos), toVector3(prev), toVector3(tangent), logp, mid, width,
                                  uniformS);
}

// ----- segment starts and the crank shaft ------------------------------------------------------

V3 DTIProbTractUtils::initFirstDir(bool fromFront, const DTIPathwayInterface* path, unsigned backIndex,
                                   int frontIndex, const V3& pos, const V3& voxelSize) {
  // The pathway's points are in millimetres, so pos is scaled from voxels before the subtraction.
  const V3 x(pos.x * voxelSize.x, pos.y * voxelSize.y, pos.z * voxelSize.z);
  const int n = path ? path->getNumPoints() : 0;
  const auto* pts = path ? &path->points() : nullptr;
  if (fromFront) {
    // The direction runs from the point after frontIndex to pos. In a pathway of 10 points, index
    // 4 uses point 5, while index 9 has no point after it and falls through to zero. A null path
    // has n = 0, which fails both tests, so pts is not dereferenced.
    if (frontIndex >= 0 && n != frontIndex + 1 && frontIndex + 1 < n)
      return DTISamplerGeometry::norm(x - (*pts)[static_cast<std::size_t>(frontIndex) + 1]);
  } else if (backIndex > 0 && backIndex - 1 < static_cast<unsigned>(n)) {
    return DTISamplerGeometry::norm(x - (*pts)[backIndex - 1]);
  }
  // The zero vector is what firstStep reads as having no previous direction.
  return V3(0, 0, 0);
}

DTIVector DTIProbTractUtils::initFirstDir(bool fromFront, const DTIPathwayInterface* path, unsigned backIndex,
                                          int frontIndex, const DTIVector& pos, const DTIVector& voxelSize) {
  return toDTIVector(initFirstDir(fromFront, path, backIndex, frontIndex, toVector3(pos), toVector3(voxelSize)));
}

bool DTIProbTractUtils::drawTangentFromClosedCrankShaft(const V3& a, const V3& b, double segLength, V3& out,
                                                        double& logp, const V3& voxelSize) {
  // Two steps of segLength must join a to b, so their shared point lies on a circle about the line
  // between them. The draw fixes the angle to that line and picks the place on the circle at
  // random.
  const V3 D((b.x - a.x) * voxelSize.x, (b.y - a.y) * voxelSize.y, (b.z - a.z) * voxelSize.z);
  float s = 0;
  s += D.x * D.x;
  s += D.y * D.y;
  s += D.z * D.z;
  const float dist = std::sqrt(s);
  // Negated so that a NaN distance enters the branch as well; ends too far apart for two steps
  // stop the run.
  if (!(dist < 2 * segLength + 0.1)) {
    if (std::isnan(dist)) return fail(logp);  // coincident or non-finite ends: no axis
    throw DTIFatalError("dEndppEnd < 2*seg_length + 0.1");
  }
  // Coincident ends have distance 0 and pass the test above; the division then gives a NaN axis,
  // which is left to the finite test on out.
  const V3 axis(D.x / dist, D.y / dist, D.z / dist);
  // Half the distance over the step length is the cosine of the angle at a: a distance of 3 with
  // steps of 2 gives acos(0.75), about 41.4 degrees.
  const double theta = std::acos(dist / (2 * segLength));
  const double phi = 2 * kPi * DTIMath::randzeroone();
  out = ::DTIMath::perturbVector(axis, theta, phi);
  logp = -kCCBOffset;
  return finite(out);
}

bool DTIProbTractUtils::drawTangentFromClosedCrankShaft(const DTITensorVolumeInterface*,
                                                        const DTIScalarVolumeInterface*, const DTIVector& a,
                                                        const DTIVector& b, const DTIVector&, double segLength,
                                                        DTIVector& out, double& logp, DTIPathWeight,
                                                        const DTIVector& voxelSize) {
  V3 t;
  const bool ok = drawTangentFromClosedCrankShaft(toVector3(a), toVector3(b), segLength, t, logp, toVector3(voxelSize));
  // Unlike the tensor and PDF-parameter forms, this one writes out even when the draw failed, so
  // the result must be checked before out is used.
  out = toDTIVector(t);
  return ok;
}

void DTIProbTractUtils::calcProbFromClosedCrankShaft(const DTITensorVolumeInterface*,
                                                     const DTIScalarVolumeInterface*, const DTIVector&,
                                                     const DTIVector&, const DTIVector&, const DTIVector&, double,
                                                     double& logp, DTIPathWeight, const DTIVector&) {
  // The azimuth is uniform, so the density does not depend on the tangent and equals the constant
  // the draw reports.
  logp = -kCCBOffset;
}

// ----- scaled posterior ------------------------------------------------------------------

bool DTIProbTractUtils::drawTangentFromScaledPost(const DTITensorVolumeInterface* tensors,
                                                  const DTIScalarVolumeInterface* fa, const DTIVector& pos,
                                                  const DTIVector& prev, DTIVector& out, double& priorNew,
                                                  double& priorMax, DTIPathWeight w) {
  // The log density at angle zero for an FA of 0.88, computed once; it is the ceiling the
  // likelihood is measured against in the rejection test.
  static const double kMaxLike = DTIMath::lognormPDF(0, 0, DTIMath::getStdParker(0.88), kPi / 2);
  const bool like = w == LIKE || w == POST;
  const Vector3<float> p = toVector3(prev);
  // Without a previous direction there is nothing to compare a turn with, so the prior is left out
  // of a first step.
  const bool prior = (w == PRIOR || w == POST) && !firstStep(p);
  Vector3<float> e;
  double f = 0;
  if (like && !tensorAt(tensors, fa, toVector3(pos), e, f)) return false;
  // Rejection sampling: a uniform point on the sphere is kept with probability exp(r), until one
  // is kept or the budget is spent.
  for (unsigned long i = 0; i < kMaxPosteriorDraws; ++i) {
    const Vector3<float> t = ::DTIMath::rand_point_sphere();
    // Reset for each candidate. Only POST fills them afterwards; under the other weights both
    // return as 0, so the sums compared by acceptPath stay equal and the pathway passes.
    priorNew = priorMax = 0;
    if (w == UNIF) {
      out = toDTIVector(t);
      return true;
    }
    double angle = 0, sd = 0, pn = 0, pm = 0;
    if (prior) {
      pn = DTIStats::localLogPrior(t, p, angle, kOlaPriorStd);
      // The prior of no turn at all, used as the peak against which the candidate's prior is
      // measured.
      pm = DTIStats::localLogPrior(p, p, angle, kOlaPriorStd);
    }
    double L = 0, m = 0;
    if (like) {
      L = DTIStats::localLogLikelihood(e, t, f, angle, sd);
      m = kMaxLike;
    }
    double r;
    if (w == PRIOR) {
      r = pn - pm;
    } else {
      // Under POST the likelihood alone decides the draw. The prior and its peak go out to the
      // caller, which sums them along the pathway and applies them in one test at the end.
      r = L - m;
      if (w == POST) {
        priorNew = pn;
        priorMax = pm;
      }
    }
    // An r of 0 is kept without using a random number, as for a first step under PRIOR, where pn
    // and pm are both 0. An r of -0.693 is kept about half the time.
    if (r == 0 || std::log(DTIMath::randzeroone()) <= r) {
      out = toDTIVector(t);
      return true;
    }
  }
  return false;
}

// ----- Ola tables ------------------------------------------------------------------------

bool writeInt(std::int32_t v, std::ostream& out) {
  // The bytes are stored in little-endian order whatever the host, so a table can be read on
  // another machine.
  unsigned char b[4];
  kelvane::storeLE<std::int32_t>(b, v);
  out.write(reinterpret_cast<const char*>(b), 4);
  return static_cast<bool>(out);
}

bool readInt(std::istream& in, std::int32_t& v) {
  unsigned char b[4];
  // A short read returns false and leaves v as it was.
  if (!in.read(reinterpret_cast<char*>(b), 4)) return false;
  v = kelvane::loadLE<std::int32_t>(b);
  return true;
}

bool readFloat(std::istream& in, float& v) {
  unsigned char b[4];
  if (!in.read(reinterpret_cast<char*>(b), 4)) return false;
  v = kelvane::loadLE<float>(b);
  return true;
}

namespace {

std::uint64_t streamSize(std::istream& in) {
  // The read position is put back, so the size can be asked for before or between reads. A
  // position that cannot be told counts as size 0.
  const std::streampos here = in.tellg();
  in.seekg(0, std::ios::end);
  const std::streampos end = in.tellg();
  in.seekg(here);
  return end < 0 ? 0 : static_cast<std::uint64_t>(static_cast<std::streamoff>(end));
}

// Reads a 32-bit count followed by three floats per direction. Any failure throws, so the caller
// gets at least one direction.
std::vector<DTIVector> readDirections(const char* name) {
  const std::string file = name ? name : "";
  std::ifstream in(file, std::ios::binary);
  if (!in) throw DTIFatalError("Error opening " + file, -1);
  const std::uint64_t size = streamSize(in);
  std::int32_t n = 0;
  // The count is checked against the file's length before memory is reserved from it. readInt must
  // come first: once it succeeds the file has at least 4 bytes and size - 4 cannot wrap. A file of
  // 16 bytes allows a count of 1.
  if (!readInt(in, n) || n <= 0 || static_cast<std::uint64_t>(n) > (size - 4) / 12)
    throw DTIFatalError("Error opening " + file + ": its direction count does not match its length", -1);
  std::vector<DTIVector> dirs;
  dirs.reserve(static_cast<std::size_t>(n));
  std::vector<unsigned char> bytes(12 * static_cast<std::size_t>(n));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
    throw DTIFatalError("Error opening " + file + ": the file ends early", -1);
  for (std::int32_t i = 0; i < n; ++i)
    dirs.push_back(makeVector(kelvane::loadLE<float>(&bytes[12 * i]), kelvane::loadLE<float>(&bytes[12 * i + 4]),
                              kelvane::loadLE<float>(&bytes[12 * i + 8])));
  return dirs;
}

}  // namespace

// Reads the directions, then takes the likelihood table from its file or, when there is none,
// computes it and writes the file. The prior table is computed on each call and is not saved. In
// memory the likelihood is indexed by direction, z, y, x.
DTIOlaTables DTIProbTractUtils::initOlaLookupTables(const DTITensorVolumeInterface* tensors,
                                                    const DTIScalarVolumeInterface* fa, const char* directionFile,
                                                    const char* tableFile) {
  DTIOlaTables t;
  t.directions = readDirections(directionFile);
  if (!tensors) throw DTIFatalError("Can't allocate Likelihood LUT.", -1);
  const int n = static_cast<int>(t.directions.size());
  unsigned X = 0, Y = 0, Z = 0;
  tensors->getDimension(X, Y, Z);
  t.prior.reset(::DTIMath::f2matrix(n, n));
  t.likelihood.reset(::DTIMath::f4matrix(n, static_cast<int>(Z), static_cast<int>(Y), static_cast<int>(X)));
  if (!t.prior || !t.likelihood || X == 0 || Y == 0 || Z == 0) throw DTIFatalError("Can't allocate Likelihood LUT.");
  float**** like = t.likelihood.get();
  const std::string lut = tableFile ? tableFile : "";
  // Multiplied in 64 bits, since the product of directions and voxels can exceed 32.
  const std::uint64_t entries = static_cast<std::uint64_t>(n) * X * Y * Z;

  std::ifstream in(lut, std::ios::binary);
  // A table that is there but cannot be opened is refused, not computed over.
  std::error_code ec;
  if (!in && std::filesystem::exists(lut, ec))
    throw DTIFatalError("Like LUT " + lut + " cannot be opened for reading: " + std::strerror(errno), -1);
  if (in) {
    std::int32_t n2 = 0, z = 0, y = 0, x = 0;
    const std::uint64_t size = streamSize(in);
    // The header holds the direction count, then z, y and x. Each must match before the values are
    // used, as a table made for another grid would be read into the wrong voxels.
    if (!readInt(in, n2) || n2 != n) throw DTIFatalError("Dirs don't match Like LUT.", -1);
    if (!readInt(in, z) || !readInt(in, y) || !readInt(in, x) || z != static_cast<std::int32_t>(Z) ||
        y != static_cast<std::int32_t>(Y) || x != static_cast<std::int32_t>(X))
      throw DTIFatalError("Like LUT " + lut + " is not of the tensor volume's grid.", -1);
    // 16 bytes of header and 4 per value: 10 directions on a grid of 2 by 3 by 4 make 240 values
    // and 976 bytes.
    if (size != 16 + 4 * entries) throw DTIFatalError("Like LUT " + lut + " does not hold one value per direction and voxel.", -1);
    std::vector<unsigned char> row(4 * static_cast<std::size_t>(n) * X);
    for (unsigned k = 0; k < Z; ++k)
      for (unsigned j = 0; j < Y; ++j) {
        if (!in.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(row.size())))
          throw DTIFatalError("Like LUT " + lut + " ends early.", -1);
        const unsigned char* src = row.data();
        // In the file the direction runs fastest within a row of x, while in memory it is the
        // first index. The writing loop below uses the same order.
        for (unsigned i = 0; i < X; ++i)
          for (int d = 0; d < n; ++d, src += 4) like[d][k][j][i] = kelvane::loadLE<float>(src);
      }
  } else {
    std::cerr << "Error opening " << lut << "\n"
              << "Creating Likelihood LUT and saving to " << lut << "\n";
    kelvane::AtomicFileWriter out(lut);
    // Tested before the long computation, so a path that cannot be written stops the run early.
    if (!out.ok()) throw DTIFatalError("Cannot output likelihood LUT...Stopping this madness now.");
    unsigned char head[16];
    const std::int32_t dims[4] = {n, static_cast<std::int32_t>(Z), static_cast<std::int32_t>(Y),
                                  static_cast<std::int32_t>(X)};
    for (int i = 0; i < 4; ++i) kelvane::storeLE<std::int32_t>(head + 4 * i, dims[i]);
    out.write(head, sizeof head);
    std::cerr << "Computing likelihoods for all voxels...\n";
    std::vector<Vector3<float>> dirs;
    for (const DTIVector& d : t.directions) dirs.push_back(toVector3(d));
    std::vector<unsigned char> row(4 * static_cast<std::size_t>(n) * X);
    for (unsigned k = 0; k < Z; ++k) {
      std::cerr << "Computing slice: " << k << "\n";
      for (unsigned j = 0; j < Y; ++j) {
        unsigned char* dst = row.data();
        for (unsigned i = 0; i < X; ++i) {
          const Vector3<float> e = tensors->getPrincipalDirection(int(i), int(j), int(k));
          // Whole-number positions are voxel centres, so FA is read from the same voxel as the
          // principal direction.
          const double f = DTIVoxelLookup::scalarAt(fa, Vector3<float>(float(i), float(j), float(k)));
          for (int d = 0; d < n; ++d, dst += 4) {
            double angle = 0, sd = 0;
            // Stored as a likelihood, not its log. The value is rounded to float once and goes to
            // both memory and file, so a later run that reads the file works with the same
            // numbers.
            const float v = static_cast<float>(std::exp(DTIStats::localLogLikelihood(e, dirs[d], f, angle, sd)));
            like[d][k][j][i] = v;
            kelvane::storeLE<float>(dst, v);
          }
        }
        out.write(row.data(), row.size());
      }
    }
    // A table that could not be saved ends the run, although its values are already in memory.
    if (!out.commit()) throw DTIFatalError("Cannot output likelihood LUT...Stopping this madness now. " + out.error());
  }
  std::cerr << "Computing priors for all voxels...\n";
  float** prior = t.prior.get();
  // Computes the pairs with j >= i and mirrors them, which relies on the prior of a turn being the
  // same in both directions. The entries are exponentials of the log prior, like those of the
  // likelihood table.
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) {
      double angle = 0;
      prior[i][j] = prior[j][i] = static_cast<float>(
          std::exp(DTIStats::localLogPrior(toVector3(t.directions[i]), toVector3(t.directions[j]), angle, kOlaPriorStd)));
    }
  return t;
}

}  // namespace legacy
