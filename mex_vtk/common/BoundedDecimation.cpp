#include "BoundedDecimation.h"

#include "Isosurface.h"

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkIdTypeArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace kelvane::mexvtk {

namespace {

using Vec = std::array<double, 3>;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// A collapse may not leave a face thinner than this (4 sqrt(3) area over the
// sum of its squared edges: 1 for an equilateral triangle) unless the face
// it replaces was thinner still.
constexpr double kMinQuality = 0.05;

Vec Sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec Cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The (unnormalised) normal of the triangle (a, b, c) in its winding.
Vec Normal(const Vec& a, const Vec& b, const Vec& c) { return Cross(Sub(b, a), Sub(c, a)); }

double Quality(const Vec& a, const Vec& b, const Vec& c) {
  const double edges = Dot(Sub(b, a), Sub(b, a)) + Dot(Sub(c, b), Sub(c, b)) + Dot(Sub(a, c), Sub(a, c));
  if (!(edges > 0)) return 0;
  return 2 * std::sqrt(3.0) * std::sqrt(Dot(Normal(a, b, c), Normal(a, b, c))) / edges;
}

// Whether the normals turn by more than the angle whose cosine is given
// (also when either is of no length).
bool TurnsBeyond(const Vec& n1, const Vec& n2, double cosAngle) {
  const double l1 = Dot(n1, n1), l2 = Dot(n2, n2);
  if (!(l1 > 0) || !(l2 > 0)) return true;
  return Dot(n1, n2) < cosAngle * std::sqrt(l1 * l2);
}

}  // namespace

double PointTriangleDistance2(const double p[3], const double a[3], const double b[3], const double c[3]) {
  // The closest point by the Voronoi regions of the triangle's corners,
  // edges and face (Ericson, Real-Time Collision Detection, 5.1.5).
  const Vec P{p[0], p[1], p[2]}, A{a[0], a[1], a[2]}, B{b[0], b[1], b[2]}, C{c[0], c[1], c[2]};
  const Vec ab = Sub(B, A), ac = Sub(C, A), ap = Sub(P, A);
  auto d2 = [&P](const Vec& q) { return Dot(Sub(P, q), Sub(P, q)); };
  auto at = [](const Vec& o, const Vec& d, double t) { return Vec{o[0] + t * d[0], o[1] + t * d[1], o[2] + t * d[2]}; };
  const double d1 = Dot(ab, ap), d2v = Dot(ac, ap);
  if (d1 <= 0 && d2v <= 0) return d2(A);
  const Vec bp = Sub(P, B);
  const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return d2(B);
  const double vc = d1 * d4 - d3 * d2v;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return d2(at(A, ab, d1 / (d1 - d3)));
  const Vec cp = Sub(P, C);
  const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return d2(C);
  const double vb = d5 * d2v - d1 * d6;
  if (vb <= 0 && d2v >= 0 && d6 <= 0) return d2(at(A, ac, d2v / (d2v - d6)));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
    return d2(at(B, Sub(C, B), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
  const double sum = va + vb + vc;
  if (!(sum > 0)) {  // a triangle of no area: the nearest of its edges
    const double e[3] = {d2(A), d2(B), d2(C)};
    return std::min({e[0], e[1], e[2]});
  }
  const double v = vb / sum, w = vc / sum;
  return d2(Vec{A[0] + ab[0] * v + ac[0] * w, A[1] + ab[1] * v + ac[1] * w, A[2] + ab[2] * v + ac[2] * w});
}

BoundedDecimation::BoundedDecimation(vtkPolyData* mesh, double featureAngle)
    : m_mesh(mesh), m_cosFeature(std::cos(featureAngle * std::acos(-1.0) / 180)) {
  vtkPoints* points = mesh ? mesh->GetPoints() : nullptr;
  vtkCellArray* polys = mesh ? mesh->GetPolys() : nullptr;
  if (!points || !polys || polys->GetNumberOfCells() == 0) return;
  if (mesh->GetNumberOfVerts() + mesh->GetNumberOfLines() + mesh->GetNumberOfStrips() > 0) return;
  const Id n = points->GetNumberOfPoints();
  m_points.resize(static_cast<std::size_t>(n));
  for (Id i = 0; i < n; ++i) {
    Vec& p = m_points[static_cast<std::size_t>(i)];
    points->GetPoint(i, p.data());
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return;
  }
  m_vertexFaces.resize(m_points.size());
  m_removed.assign(m_points.size(), 0);
  m_fixed.assign(m_points.size(), 0);
  m_version.assign(m_points.size(), 0);
  m_faces.reserve(static_cast<std::size_t>(polys->GetNumberOfCells()));
  auto it = vtk::TakeSmartPointer(polys->NewIterator());
  for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell()) {
    vtkIdType count = 0;
    const vtkIdType* ids = nullptr;
    it->GetCurrentCell(count, ids);
    if (count != 3) return;
    for (int k = 0; k < 3; ++k)
      if (ids[k] < 0 || ids[k] >= n) return;
    const Id f = static_cast<Id>(m_faces.size());
    m_faces.push_back({ids[0], ids[1], ids[2]});
    const bool repeated = ids[0] == ids[1] || ids[1] == ids[2] || ids[0] == ids[2];
    for (int k = 0; k < 3; ++k) {
      auto& list = m_vertexFaces[static_cast<std::size_t>(ids[k])];
      if (list.empty() || list.back() != f) list.push_back(f);
      if (repeated) m_fixed[static_cast<std::size_t>(ids[k])] = 1;
    }
  }
  m_faceAlive.assign(m_faces.size(), 1);
  m_aliveFaces = m_faces.size();
  m_hosted.resize(m_faces.size());
  for (Id v = 0; v < n; ++v)
    if (!FanIsDisk(v)) m_fixed[static_cast<std::size_t>(v)] = 1;
  m_usable = true;
}

bool BoundedDecimation::FanIsDisk(Id v) const {
  const auto& faces = m_vertexFaces[static_cast<std::size_t>(v)];
  if (faces.empty()) return false;
  // Each face (v, a, b) in its winding leads from a to b around v.
  std::vector<std::pair<Id, Id>> spokes;
  spokes.reserve(faces.size());
  for (Id f : faces) {
    const auto& t = m_faces[static_cast<std::size_t>(f)];
    const int k = t[0] == v ? 0 : t[1] == v ? 1 : 2;
    const Id a = t[(k + 1) % 3], b = t[(k + 2) % 3];
    if (a == v || b == v || a == b) return false;
    for (const auto& s : spokes)
      if (s.first == a || s.second == b) return false;  // an edge of more than two faces, or wound against
    spokes.emplace_back(a, b);
  }
  // One fan: a path from the one spoke no face leads to, or a closed cycle.
  Id start = spokes.front().first;
  int starts = 0;
  for (const auto& s : spokes) {
    const bool reached = std::any_of(spokes.begin(), spokes.end(), [&s](const auto& o) { return o.second == s.first; });
    if (!reached) {
      start = s.first;
      ++starts;
    }
  }
  if (starts > 1) return false;
  std::size_t steps = 0;
  Id at = start;
  while (steps <= spokes.size()) {
    auto next = std::find_if(spokes.begin(), spokes.end(), [at](const auto& s) { return s.first == at; });
    if (next == spokes.end()) break;
    ++steps;
    at = next->second;
    if (at == start) break;
  }
  return steps == spokes.size();
}

BoundedDecimation::Candidate BoundedDecimation::Evaluate(Id v, double limit, Id only, bool ownOnly) const {
  Candidate best{kInfinity, -1};
  const std::size_t vi = static_cast<std::size_t>(v);
  if (m_removed[vi] || m_fixed[vi]) return best;
  const auto& faces = m_vertexFaces[vi];
  if (faces.empty()) return best;

  // The spokes around v: each neighbour, how many of v's faces hold the edge
  // to it, and whether that edge is a boundary or a feature edge.
  struct Spoke {
    Id x;
    Id before = -1, after = -1;  // the faces (v, ., x) and (v, x, .)
  };
  std::vector<Spoke> spokes;
  spokes.reserve(faces.size() + 1);
  auto spoke = [&spokes](Id x) -> Spoke& {
    for (Spoke& s : spokes)
      if (s.x == x) return s;
    spokes.push_back(Spoke{x});
    return spokes.back();
  };
  for (Id f : faces) {
    const auto& t = m_faces[static_cast<std::size_t>(f)];
    const int k = t[0] == v ? 0 : t[1] == v ? 1 : 2;
    spoke(t[(k + 1) % 3]).after = f;
    spoke(t[(k + 2) % 3]).before = f;
  }
  auto faceNormal = [this](Id f) {
    const auto& t = m_faces[static_cast<std::size_t>(f)];
    return Normal(m_points[static_cast<std::size_t>(t[0])], m_points[static_cast<std::size_t>(t[1])],
                  m_points[static_cast<std::size_t>(t[2])]);
  };
  std::vector<Id> special;
  int boundary = 0;
  for (const Spoke& s : spokes) {
    if (s.before < 0 || s.after < 0) {
      ++boundary;
      special.push_back(s.x);
    } else if (TurnsBeyond(faceNormal(s.before), faceNormal(s.after), m_cosFeature)) {
      special.push_back(s.x);
    }
  }
  // A vertex inside a smooth part goes to any neighbour; one on a feature
  // edge or the boundary only along it; a corner stays.
  std::vector<Id> targets;
  if (special.empty())
    for (const Spoke& s : spokes) targets.push_back(s.x);
  else if (special.size() == 2 && (boundary == 0 || boundary == 2))
    targets = special;
  else
    return best;
  if (only >= 0) {
    if (std::find(targets.begin(), targets.end(), only) == targets.end()) return best;
    targets.assign(1, only);
  }

  // The older filter's measure of the vertex itself: its distance to the
  // average plane of its faces (area-weighted), or to the line through its
  // two neighbours along a feature edge or the boundary. A vertex on a
  // crease that no feature angle marks (a chamfer's edge) stays by it, where
  // the faces alone would let it slide along the crease at no error.
  const Vec& pv = m_points[vi];
  double own = 0;
  if (special.empty()) {
    Vec normal{0, 0, 0}, centre{0, 0, 0};
    double area = 0;
    for (Id f : faces) {
      const auto& t = m_faces[static_cast<std::size_t>(f)];
      const Vec& a = m_points[static_cast<std::size_t>(t[0])];
      const Vec& b = m_points[static_cast<std::size_t>(t[1])];
      const Vec& c = m_points[static_cast<std::size_t>(t[2])];
      const Vec n = Normal(a, b, c);
      const double w = std::sqrt(Dot(n, n));
      for (int k = 0; k < 3; ++k) {
        normal[k] += n[k];
        centre[k] += w * (a[k] + b[k] + c[k]) / 3;
      }
      area += w;
    }
    const double length = std::sqrt(Dot(normal, normal));
    if (!(length > 0) || !(area > 0)) return best;
    for (double& c : centre) c /= area;
    own = std::fabs(Dot(Sub(pv, centre), normal)) / length;
  } else {
    const Vec& a = m_points[static_cast<std::size_t>(special[0])];
    const Vec d = Sub(m_points[static_cast<std::size_t>(special[1])], a);
    const double length2 = Dot(d, d);
    if (!(length2 > 0)) return best;
    const Vec off = Cross(Sub(pv, a), d);
    own = std::sqrt(Dot(off, off) / length2);
  }
  if (!(own <= limit)) return best;
  if (ownOnly) return {own, -1};

  std::vector<Id> ring;  // the neighbours of the target
  for (Id u : targets) {
    const std::size_t ui = static_cast<std::size_t>(u);
    if (m_fixed[ui] || m_removed[ui]) continue;
    const auto& uFaces = m_vertexFaces[ui];
    // The faces that change, checked one by one; then the input vertices
    // they come to cover.
    std::array<Vec, 3> changed[16];
    std::vector<std::array<Vec, 3>> more;
    std::size_t count = 0;
    bool valid = true;
    for (Id f : faces) {
      const auto& t = m_faces[static_cast<std::size_t>(f)];
      if (t[0] == u || t[1] == u || t[2] == u) continue;
      std::array<Id, 3> moved = t;
      for (Id& x : moved)
        if (x == v) x = u;
      const Vec& a = m_points[static_cast<std::size_t>(t[0])];
      const Vec& b = m_points[static_cast<std::size_t>(t[1])];
      const Vec& c = m_points[static_cast<std::size_t>(t[2])];
      const Vec& a2 = m_points[static_cast<std::size_t>(moved[0])];
      const Vec& b2 = m_points[static_cast<std::size_t>(moved[1])];
      const Vec& c2 = m_points[static_cast<std::size_t>(moved[2])];
      if (TurnsBeyond(Normal(a, b, c), Normal(a2, b2, c2), m_cosFeature)) valid = false;
      const double quality = Quality(a2, b2, c2);
      if (quality < kMinQuality && quality < Quality(a, b, c)) valid = false;
      if (!valid) break;
      const std::array<Vec, 3> tri{a2, b2, c2};
      if (count < 16)
        changed[count] = tri;
      else
        more.push_back(tri);
      ++count;
    }
    if (!valid || count == 0) continue;

    const double allowed = std::min(limit, best.cost);
    const double allowed2 = allowed * allowed;
    double worst = own * own;
    auto measure = [&](const Vec& p) {
      double nearest = kInfinity;
      for (std::size_t k = 0; k < count && nearest > worst; ++k) {
        const auto& tri = k < 16 ? changed[k] : more[k - 16];
        nearest = std::min(nearest, PointTriangleDistance2(p.data(), tri[0].data(), tri[1].data(), tri[2].data()));
      }
      worst = std::max(worst, nearest);
      return worst <= allowed2;
    };
    bool within = measure(pv);
    for (std::size_t k = 0; within && k < faces.size(); ++k)
      for (Id h : m_hosted[static_cast<std::size_t>(faces[k])])
        if (!(within = measure(m_points[static_cast<std::size_t>(h)]))) break;
    if (!within) continue;
    // Link condition (checked last, for the collapse that would be taken):
    // the vertices next to both are those of the faces they share.
    int sharedFaces = 0;
    for (Id f : faces) {
      const auto& t = m_faces[static_cast<std::size_t>(f)];
      if (t[0] == u || t[1] == u || t[2] == u) ++sharedFaces;
    }
    ring.clear();
    for (Id f : uFaces)
      for (Id x : m_faces[static_cast<std::size_t>(f)])
        if (x != u && x != v && std::find(ring.begin(), ring.end(), x) == ring.end()) ring.push_back(x);
    int common = 0;
    for (const Spoke& s : spokes)
      if (s.x != u && std::find(ring.begin(), ring.end(), s.x) != ring.end()) ++common;
    if (common != sharedFaces) continue;

    // No changed face may be one that u already has.
    for (Id f : faces) {
      const auto& t = m_faces[static_cast<std::size_t>(f)];
      if (t[0] == u || t[1] == u || t[2] == u) continue;
      const int k = t[0] == v ? 0 : t[1] == v ? 1 : 2;
      const Id x = t[(k + 1) % 3], y = t[(k + 2) % 3];
      for (Id g : uFaces) {
        const auto& o = m_faces[static_cast<std::size_t>(g)];
        const bool hasX = o[0] == x || o[1] == x || o[2] == x;
        const bool hasY = o[0] == y || o[1] == y || o[2] == y;
        if (hasX && hasY) within = false;
      }
    }
    if (!within) continue;
    const double cost = std::sqrt(worst);
    if (cost < best.cost || (cost == best.cost && u < best.target)) best = {cost, u};
  }
  return best;
}

void BoundedDecimation::Collapse(Id v, Id u) {
  const std::size_t vi = static_cast<std::size_t>(v);
  const std::vector<Id> faces = m_vertexFaces[vi];
  std::vector<Id> covered{v};
  std::vector<Id> kept;
  std::vector<Id> touched;
  for (Id f : faces) {
    auto& t = m_faces[static_cast<std::size_t>(f)];
    auto& hosted = m_hosted[static_cast<std::size_t>(f)];
    covered.insert(covered.end(), hosted.begin(), hosted.end());
    hosted.clear();
    hosted.shrink_to_fit();
    for (Id x : t)
      if (x != v && std::find(touched.begin(), touched.end(), x) == touched.end()) touched.push_back(x);
    if (t[0] == u || t[1] == u || t[2] == u) {
      m_faceAlive[static_cast<std::size_t>(f)] = 0;
      --m_aliveFaces;
      for (Id x : t) {
        if (x == v) continue;
        auto& list = m_vertexFaces[static_cast<std::size_t>(x)];
        list.erase(std::remove(list.begin(), list.end(), f), list.end());
      }
    } else {
      for (Id& x : t)
        if (x == v) x = u;
      m_vertexFaces[static_cast<std::size_t>(u)].push_back(f);
      kept.push_back(f);
    }
  }
  m_vertexFaces[vi].clear();
  m_vertexFaces[vi].shrink_to_fit();
  m_removed[vi] = 1;
  // Each covered input vertex goes to the nearest face that replaces its own.
  for (Id p : covered) {
    const Vec& q = m_points[static_cast<std::size_t>(p)];
    Id nearest = kept.front();
    double d = kInfinity;
    for (Id f : kept) {
      const auto& t = m_faces[static_cast<std::size_t>(f)];
      const double e = PointTriangleDistance2(q.data(), m_points[static_cast<std::size_t>(t[0])].data(),
                                              m_points[static_cast<std::size_t>(t[1])].data(),
                                              m_points[static_cast<std::size_t>(t[2])].data());
      if (e < d) {
        d = e;
        nearest = f;
      }
    }
    m_hosted[static_cast<std::size_t>(nearest)].push_back(p);
  }
  for (Id x : touched) Push(x, m_limit);
}

void BoundedDecimation::Push(Id v, double limit) {
  // Entered by its own measure, a lower bound of its cost: it is measured in
  // full when it comes to the top, so that a vertex whose surroundings change
  // many times before then is measured once.
  const std::size_t vi = static_cast<std::size_t>(v);
  ++m_version[vi];
  const Candidate c = Evaluate(v, limit, -1, true);
  if (!std::isfinite(c.cost)) return;
  m_heap.push_back({c.cost, v, -1, m_version[vi]});
  std::push_heap(m_heap.begin(), m_heap.end(), std::greater<Entry>());
}

void BoundedDecimation::Run(const std::vector<double>& bounds, std::size_t targetFaces) {
  if (!m_usable || bounds.empty()) return;
  const double limit = *std::max_element(bounds.begin(), bounds.end());
  if (!(limit >= 0)) return;
  if (limit > m_limit || m_heap.empty()) {
    // Costs beyond the limit are not measured: what a larger limit allows is
    // measured afresh.
    m_limit = std::max(m_limit, limit);
    m_heap.clear();
    for (Id v = 0; v < static_cast<Id>(m_points.size()); ++v) Push(v, m_limit);
  }
  auto enter = [this](const Entry& e) {
    m_heap.push_back(e);
    std::push_heap(m_heap.begin(), m_heap.end(), std::greater<Entry>());
  };
  for (double bound : bounds) {
    while (!m_heap.empty() && m_aliveFaces > targetFaces) {
      const Entry top = m_heap.front();
      if (top.cost > bound) break;
      std::pop_heap(m_heap.begin(), m_heap.end(), std::greater<Entry>());
      m_heap.pop_back();
      const std::size_t vi = static_cast<std::size_t>(top.vertex);
      if (m_removed[vi] || top.version != m_version[vi]) continue;
      Candidate c{std::numeric_limits<double>::infinity(), -1};
      if (top.target >= 0) {
        // Measured in full, its own faces unchanged since; its target's may
        // have changed: that collapse is measured again, and every one when
        // it no longer holds.
        c = Evaluate(top.vertex, m_limit, top.target);
        if (!(c.cost <= bound)) c = Evaluate(top.vertex, m_limit);
      } else {
        c = Evaluate(top.vertex, m_limit);
      }
      // Taken when no entry before it could cost less (entries are lower
      // bounds of their costs), else entered at its cost.
      const bool least = m_heap.empty() || !(m_heap.front().cost < c.cost);
      if (c.cost <= bound && least) {
        Collapse(top.vertex, c.target);
      } else if (std::isfinite(c.cost)) {
        ++m_version[vi];
        enter({c.cost, top.vertex, c.target, m_version[vi]});
      } else {
        ++m_version[vi];
      }
    }
  }
}

vtkSmartPointer<vtkPolyData> BoundedDecimation::Result() const {
  auto out = vtkSmartPointer<vtkPolyData>::New();
  out->SetPoints(m_mesh->GetPoints());
  out->GetPointData()->PassData(m_mesh->GetPointData());
  vtkNew<vtkIdTypeArray> offsets, connectivity;
  offsets->SetNumberOfValues(static_cast<vtkIdType>(m_aliveFaces + 1));
  connectivity->SetNumberOfValues(static_cast<vtkIdType>(3 * m_aliveFaces));
  vtkIdType k = 0;
  offsets->SetValue(0, 0);
  for (std::size_t f = 0; f < m_faces.size(); ++f) {
    if (!m_faceAlive[f]) continue;
    for (Id x : m_faces[f]) connectivity->SetValue(k++, x);
    offsets->SetValue(k / 3, k);
  }
  vtkNew<vtkCellArray> polys;
  polys->SetData(offsets, connectivity);
  out->SetPolys(polys);
  return KeepUsedPoints(out);
}

}  // namespace kelvane::mexvtk
