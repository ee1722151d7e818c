#include "edges.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace kelvane::mex {

namespace {

enum class Rule { Zero, Repeat, Reflect1, Reflect2, Extend };

// E[q] += w * F[f] along one axis.
struct Term {
  std::int64_t q;
  std::int64_t f;
  double w;
};

// One axis of a window against the array's edge, in window coordinates
// (0 .. n-1 is the clamped window; the edge is at 0 or n-1).
class AxisEdge {
 public:
  AxisEdge(std::int64_t n, std::int64_t code)
      : m_n(n), m_code(code), m_leading(code < 0), m_k(code < 0 ? -code - 1 : code - 1), m_edge(code < 0 ? 0 : n - 1) {}

  std::int64_t size() const { return m_n; }
  bool overhangs() const { return m_code != 0; }
  std::int64_t edge() const { return m_edge; }
  bool inside(std::int64_t t) const { return t >= 0 && t < m_n; }
  // Beyond the edge on the side the window overhangs.
  bool beyond(std::int64_t t) const { return m_code != 0 && (m_leading ? t < 0 : t > m_n - 1); }
  // Where tap f lands.
  std::int64_t tap(std::int64_t f) const { return m_code == 0 ? f : (m_leading ? f - m_k : f + m_k); }
  // Where the window's own sample lies.
  std::int64_t sample() const { return m_code == 0 ? m_n / 2 : (m_leading ? m_n / 2 - m_k : m_n / 2 + m_k); }
  std::int64_t mirror1(std::int64_t t) const { return 2 * m_edge - t; }
  std::int64_t mirror2(std::int64_t t) const { return m_leading ? -t - 1 : 2 * m_n - 1 - t; }
  // The positions beyond the edge from which some tap reaches the window.
  std::vector<std::int64_t> beyondInReach() const {
    std::vector<std::int64_t> out;
    for (std::int64_t t = m_n / 2 - (m_n - 1); t <= m_n - 1 + m_n / 2; ++t)
      if (beyond(t)) out.push_back(t);
    return out;
  }

 private:
  std::int64_t m_n;
  std::int64_t m_code;
  bool m_leading;
  std::int64_t m_k;
  std::int64_t m_edge;
};

void addTerm(std::vector<Term>& terms, const AxisEdge& a, std::int64_t q, std::int64_t f, double w) {
  if (a.inside(q)) terms.push_back({q, f, w});  // handlers asked for impossible codes drop what falls outside
}

// Reduce mode: where each tap's weight goes.
std::vector<Term> reduceTerms(Rule rule, const AxisEdge& a) {
  std::vector<Term> terms;
  for (std::int64_t f = 0; f < a.size(); ++f) {
    const std::int64_t p = a.tap(f);
    if (!a.beyond(p)) {
      addTerm(terms, a, p, f, 1);
      continue;
    }
    switch (rule) {
      case Rule::Zero:
        break;
      case Rule::Repeat:
        addTerm(terms, a, a.edge(), f, 1);
        break;
      case Rule::Reflect1:
        addTerm(terms, a, a.mirror1(p), f, 1);
        break;
      case Rule::Reflect2:
        addTerm(terms, a, a.mirror2(p), f, 1);
        break;
      case Rule::Extend:
        addTerm(terms, a, a.edge(), f, 2);
        addTerm(terms, a, a.mirror1(p), f, -1);
        break;
    }
  }
  return terms;
}

// Spreads a sample image at t with weight w through the filter into the window.
void spread(std::vector<Term>& terms, const AxisEdge& a, std::int64_t t, double w) {
  for (std::int64_t f = 0; f < a.size(); ++f) addTerm(terms, a, t - a.size() / 2 + f, f, w);
}

// Expand mode: the sample and its virtual images, spread into the window.
std::vector<Term> expandTerms(Rule rule, const AxisEdge& a) {
  std::vector<Term> terms;
  const std::int64_t u = a.sample();
  spread(terms, a, u, 1);
  if (!a.overhangs()) return terms;
  switch (rule) {
    case Rule::Zero:
      break;
    case Rule::Repeat:
      if (u == a.edge())
        for (std::int64_t t : a.beyondInReach()) spread(terms, a, t, 1);
      break;
    case Rule::Reflect1:
      if (u != a.edge()) spread(terms, a, a.mirror1(u), 1);
      break;
    case Rule::Reflect2:
      spread(terms, a, a.mirror2(u), 1);
      break;
    case Rule::Extend:
      break;  // not separable in corners: see extendExpand
  }
  return terms;
}

// E = the outer fold of the two axes' terms.
void combine(const std::vector<Term>& tx, const std::vector<Term>& ty, const double* filt, std::int64_t xdim,
             std::int64_t ydim, double* result) {
  std::fill(result, result + xdim * ydim, 0.0);
  for (const Term& b : ty)
    for (const Term& a : tx) result[a.q + b.q * xdim] += a.w * b.w * filt[a.f + b.f * xdim];
}

bool interior(std::int64_t xcode, std::int64_t ycode) { return xcode == 0 && ycode == 0; }

void copyFilter(const double* filt, std::int64_t xdim, std::int64_t ydim, double* result) {
  std::copy(filt, filt + xdim * ydim, result);
}

void separable(Rule rule, EdgeMode mode, const double* filt, std::int64_t xdim, std::int64_t ydim, std::int64_t xcode,
               std::int64_t ycode, double* result) {
  if (interior(xcode, ycode)) return copyFilter(filt, xdim, ydim, result);
  const AxisEdge ax(xdim, xcode), ay(ydim, ycode);
  if (mode == EdgeMode::Reduce)
    combine(reduceTerms(rule, ax), reduceTerms(rule, ay), filt, xdim, ydim, result);
  else
    combine(expandTerms(rule, ax), expandTerms(rule, ay), filt, xdim, ydim, result);
}

// Adds w * F[fx, fy] at window position (qx, qy) when it lies in the window.
struct Accumulator {
  const AxisEdge& ax;
  const AxisEdge& ay;
  double* e;
  void add(std::int64_t qx, std::int64_t qy, double w) const {
    if (ax.inside(qx) && ay.inside(qy)) e[qx + qy * ax.size()] += w;
  }
};

// Extend, reduce mode: a tap outside in some axes reads 2 * (its position
// clamped to the edge in those axes) - (its position mirrored in those axes).
void extendReduce(const double* filt, const AxisEdge& ax, const AxisEdge& ay, double* result) {
  const Accumulator acc{ax, ay, result};
  for (std::int64_t fy = 0; fy < ay.size(); ++fy)
    for (std::int64_t fx = 0; fx < ax.size(); ++fx) {
      const double v = filt[fx + fy * ax.size()];
      const std::int64_t px = ax.tap(fx), py = ay.tap(fy);
      const bool bx = ax.beyond(px), by = ay.beyond(py);
      if (!bx && !by) {
        acc.add(px, py, v);
        continue;
      }
      acc.add(bx ? ax.edge() : px, by ? ay.edge() : py, 2 * v);
      acc.add(bx ? ax.mirror1(px) : px, by ? ay.mirror1(py) : py, -v);
    }
}

// Spreads an image at (tx, ty) with weight w through the filter.
void spread2(const double* filt, const Accumulator& acc, std::int64_t tx, std::int64_t ty, double w) {
  const std::int64_t xdim = acc.ax.size(), ydim = acc.ay.size();
  for (std::int64_t fy = 0; fy < ydim; ++fy)
    for (std::int64_t fx = 0; fx < xdim; ++fx)
      acc.add(tx - xdim / 2 + fx, ty - ydim / 2 + fy, w * filt[fx + fy * xdim]);
}

// Extend, expand mode: the result grid extended by the same rule, so the
// sample's images are the outside positions that read it: with weight 2 those
// that clamp onto it, with weight -1 the one that mirrors onto it, for each
// set of axes an outside position lies beyond.
void extendExpand(const double* filt, const AxisEdge& ax, const AxisEdge& ay, double* result) {
  const Accumulator acc{ax, ay, result};
  const std::int64_t ux = ax.sample(), uy = ay.sample();
  spread2(filt, acc, ux, uy, 1);
  const std::vector<std::int64_t> xs = ax.beyondInReach(), ys = ay.beyondInReach();
  const bool onX = ux == ax.edge(), onY = uy == ay.edge();
  if (ax.overhangs()) {  // beyond in x only
    if (onX)
      for (std::int64_t tx : xs) spread2(filt, acc, tx, uy, 2);
    else
      spread2(filt, acc, ax.mirror1(ux), uy, -1);
  }
  if (ay.overhangs()) {  // beyond in y only
    if (onY)
      for (std::int64_t ty : ys) spread2(filt, acc, ux, ty, 2);
    else
      spread2(filt, acc, ux, ay.mirror1(uy), -1);
  }
  if (ax.overhangs() && ay.overhangs()) {  // beyond in both: the corner
    if (onX && onY) {
      for (std::int64_t ty : ys)
        for (std::int64_t tx : xs) spread2(filt, acc, tx, ty, 2);
    } else if (!onX && !onY) {
      spread2(filt, acc, ax.mirror1(ux), ay.mirror1(uy), -1);
    }
  }
}

}  // namespace

const EdgeHandlerEntry edge_foos[kEdgeHandlerCount] = {
    {"dont-compute", nocompute}, {"zero", zero},           {"repeat", repeat}, {"reflect1", reflect1},
    {"reflect2", reflect2},      {"qreflect2", qreflect2}, {"extend", Extend}, {"ereflect", ereflect},
};

EdgeHandler edge_function(const std::string& name) {
  for (const EdgeHandlerEntry& e : edge_foos)
    if (name == e.name) return e.handler;
  return nullptr;
}

std::string unknownEdgeHandlerText(const std::string& name) {
  // A control character (an embedded NUL above all) is shown as \xNN: the
  // host's text would end at a NUL.
  std::string shown;
  for (const char c : name) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x20 || code == 0x7f) {
      static const char kHex[] = "0123456789abcdef";
      shown += "\\x";
      shown += kHex[code >> 4];
      shown += kHex[code & 15];
    } else {
      shown += c;
    }
  }
  std::string text = "'" + shown + "' is not the name of a valid edge-handler!\n  Options are: ";
  for (int k = 0; k < kEdgeHandlerCount; ++k) {
    if (k > 0) text += ", ";
    text += edge_foos[k].name;
  }
  return text;
}

void nocompute(const double* filt, std::int64_t xdim, std::int64_t ydim, std::int64_t xcode, std::int64_t ycode,
               double* result, EdgeMode) {
  if (std::llabs(xcode) >= 2 || std::llabs(ycode) >= 2)
    std::fill(result, result + xdim * ydim, 0.0);
  else
    copyFilter(filt, xdim, ydim, result);
}

void zero(const double* filt, std::int64_t xdim, std::int64_t ydim, std::int64_t xcode, std::int64_t ycode,
          double* result, EdgeMode) {
  // Dropping outside taps and dropping outside contributions give one fold.
  separable(Rule::Zero, EdgeMode::Reduce, filt, xdim, ydim, xcode, ycode, result);
}

void repeat(const double* filt, std::int64_t xdim, std::int64_t ydim, std::int64_t xcode, std::int64_t ycode,
            double* result, EdgeMode mode) {
  separable(Rule::Repeat, mode, filt, xdim, ydim, xcode, ycode, result);
}

void reflect1(const double* filt, std::int64_t xdim, std::int64_t ydim, std::int64_t xcode, std::int64_t ycode,
              double* result, EdgeMode mode) {
  separable(Rule::Reflect1, mode, filt, xdim, ydim, xcode, ycode, result);
}

void reflect2(const double* filt, std::int64_t xdim, std::int64_t ydim, std::int64_t xcode, std::int64_t ycode,
              double* result, EdgeMode mode) {
  separable(Rule::Reflect2, mode, filt, xdim, ydim, xcode, ycode, result);
}

void qreflect2(const double* filt, std::int64_t xdim, std::int64_t ydim, std::int64_t xcode, std::int64_t ycode,
               double* result, EdgeMode) {
  separable(Rule::Reflect2, EdgeMode::Reduce, filt, xdim, ydim, xcode, ycode, result);
}

void Extend(const double* filt, std::int64_t xdim, std::int64_t ydim, std::int64_t xcode, std::int64_t ycode,
            double* result, EdgeMode mode) {
  if (interior(xcode, ycode)) return copyFilter(filt, xdim, ydim, result);
  std::fill(result, result + xdim * ydim, 0.0);
  const AxisEdge ax(xdim, xcode), ay(ydim, ycode);
  if (mode == EdgeMode::Reduce)
    extendReduce(filt, ax, ay, result);
  else
    extendExpand(filt, ax, ay, result);
}

void ereflect(const double* filt, std::int64_t xdim, std::int64_t ydim, std::int64_t xcode, std::int64_t ycode,
              double* result, EdgeMode) {
  if (interior(xcode, ycode)) return copyFilter(filt, xdim, ydim, result);
  separable(Rule::Reflect1, EdgeMode::Reduce, filt, xdim, ydim, xcode, ycode, result);
  const double root2 = std::sqrt(2.0);
  if (xcode != 0) {
    const std::int64_t fx = xcode < 0 ? 0 : xdim - 1;
    for (std::int64_t fy = 0; fy < ydim; ++fy) result[fx + fy * xdim] *= root2;
  }
  if (ycode != 0) {
    const std::int64_t fy = ycode < 0 ? 0 : ydim - 1;
    for (std::int64_t fx = 0; fx < xdim; ++fx) result[fx + fy * xdim] *= root2;
  }
  double filtSquares = 0, resultSquares = 0;
  for (std::int64_t k = 0; k < xdim * ydim; ++k) {
    filtSquares += filt[k] * filt[k];
    resultSquares += result[k] * result[k];
  }
  // A fold with no weight left stays zero rather than becoming 0/0.
  if (resultSquares > 0) {
    const double scale = std::sqrt(filtSquares) / std::sqrt(resultSquares);
    for (std::int64_t k = 0; k < xdim * ydim; ++k) result[k] *= scale;
  }
}

}  // namespace kelvane::mex
