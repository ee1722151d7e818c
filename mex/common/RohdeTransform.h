// The 15-parameter motion and eddy-current model of Rohde: a rigid motion
// (p0-p2 translations, p3-p5 rotations in radians about x, y and z), then a
// second-order warp d (p6-p13) subtracted along the phase-encode axis p14.
// One template for both precisions: T is the type every step computes in
// (parameters are converted to it first).
#pragma once

#include <cmath>

namespace kelvane::mex {

// Which coordinate the warp moves, from p14 truncated to an integer.
enum class PhaseEncodeRule {
  NamedAxisOnly,   // 1, 2 or 3: x, y or z; any other value: no warp
  YUnlessXOrZ,     // 1: x, 3: z, any other value: y
};

template <class T>
class RohdeTransform {
 public:
  RohdeTransform(const double params[15], PhaseEncodeRule rule) {
    T p[15];
    for (int k = 0; k < 15; ++k) p[k] = static_cast<T>(params[k]);
    const T c3 = std::cos(p[3]), s3 = std::sin(p[3]);
    const T c4 = std::cos(p[4]), s4 = std::sin(p[4]);
    const T c5 = std::cos(p[5]), s5 = std::sin(p[5]);
    m_r[0] = c4 * c5;
    m_r[1] = c4 * s5;
    m_r[2] = s4;
    m_r[3] = -s3 * s4 * c5 - c3 * s5;
    m_r[4] = -s3 * s4 * s5 + c3 * c5;
    m_r[5] = s3 * c4;
    m_r[6] = -c3 * s4 * c5 + s3 * s5;
    m_r[7] = -c3 * s4 * s5 - s3 * c5;
    m_r[8] = c3 * c4;
    for (int k = 0; k < 3; ++k) m_t[k] = p[k];
    for (int k = 0; k < 8; ++k) m_w[k] = p[6 + k];
    // Compared as a floating value: NaN names no axis.
    const T axis = std::trunc(p[14]);
    if (axis == 1)
      m_axis = 0;
    else if (axis == 3)
      m_axis = 2;
    else if (axis == 2 || rule == PhaseEncodeRule::YUnlessXOrZ)
      m_axis = 1;
    else
      m_axis = -1;
  }

  // out = the image of (x, y, z).
  void apply(T x, T y, T z, T out[3]) const {
    const T a = m_r[0] * x + m_r[1] * y + m_r[2] * z + m_t[0];
    const T b = m_r[3] * x + m_r[4] * y + m_r[5] * z + m_t[1];
    const T c = m_r[6] * x + m_r[7] * y + m_r[8] * z + m_t[2];
    out[0] = a;
    out[1] = b;
    out[2] = c;
    if (m_axis < 0) return;
    const T d = m_w[0] * a + m_w[1] * b + m_w[2] * c + m_w[3] * a * b + m_w[4] * a * c + m_w[5] * b * c +
                m_w[6] * (a * a - b * b) + m_w[7] * (2 * c * c - a * a - b * b);
    out[m_axis] -= d;
  }

  // -1 when no axis is warped, else 0, 1 or 2.
  int warpedAxis() const { return m_axis; }

 private:
  T m_r[9];
  T m_t[3];
  T m_w[8];
  int m_axis;
};

}  // namespace kelvane::mex
