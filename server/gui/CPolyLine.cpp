/*
 * Holds a list of points cut into strips and draws each strip as a GL line strip. Points arrive
 * through the "points" property, whose setter calls SetPoints; that rebuilds the points, the
 * strips and their brightness shifts together, because strips index into the points and shifts
 * pair with strips by position. Render and GetStripColors work out the shades from the current
 * colour each time, so a new colour shows without setting the points again.
 */
#include "CPolyLine.h"

#include "ActorColor.h"
#include "CDoubleArray.h"
#include "CParametersMap.h"
#include "CPropertyTable.h"

#include <GL/gl.h>

#include <cstdlib>
#include <new>

const char* const CPolyLine::pszClassName = "polyline";

CPolyLine::CPolyLine(const SceneInfo* info, int id) : CActor(info, id) {}

CPolyLine::~CPolyLine() { Destroy(); }

// Colour and width survive, so new points are drawn in the same style. clear() alone would keep
// the point memory, hence the shrink request.
void CPolyLine::Destroy() {
  m_Points.clear();
  m_Points.shrink_to_fit();
  m_Strips.clear();
  m_StripShifts.clear();
}

// Follows the same rule as Render: strip 0 has the plain colour, later ones a shifted one. Change
// both together.
std::vector<CColor> CPolyLine::GetStripColors() const {
  std::vector<CColor> colors;
  colors.reserve(m_Strips.size());
  for (std::size_t i = 0; i < m_Strips.size(); ++i)
    colors.push_back(i == 0 ? m_Color : kelvane::ShiftBrightness(m_Color, m_StripShifts[i]));
  return colors;
}

void CPolyLine::DescribeProperties(CPropertyTable& table) {
  CActor::DescribeProperties(table);
  table.Add(
      "points",
      [this](CParametersMap& out) {
        // A line without points answers with no "points" entry and no error.
        if (m_Points.empty()) return true;
        auto array = std::make_unique<CDoubleArray>();
        if (!array->Create(2, 3, GetNumPoints())) {
          out.AppendString("error", "Memory error");
          return true;
        }
        for (std::size_t i = 0; i < m_Points.size(); ++i) {
          array->fValues[3 * i] = m_Points[i].x;
          array->fValues[3 * i + 1] = m_Points[i].y;
          array->fValues[3 * i + 2] = m_Points[i].z;
        }
        out.SetArray("points", std::move(array));
        return true;
      },
      [this](const CParametersMap& in, CParametersMap& out) {
        if (const CDoubleArray* points = in.GetArray("points")) SetPoints(*points, out);
      });
  table.Add(
      "color",
      [this](CParametersMap& out) {
        const double values[4] = {static_cast<double>(m_Color.r), static_cast<double>(m_Color.g),
                                  static_cast<double>(m_Color.b), static_cast<double>(m_Color.a)};
        auto array = CPropertyTable::MakeVector(values, 4);
        if (!array) {
          out.AppendString("error", "Memory error");
          return true;
        }
        out.SetArray("color", std::move(array));
        return true;
      },
      [this](const CParametersMap& in, CParametersMap& out) {
        const CDoubleArray* color = in.GetArray("color");
        if (color && !kelvane::ReadActorColor(*color, &m_Color))
          out.AppendString("error", "'color' must be size of [3] or [4]");
      });
  table.Double(
      "width", [this] { return m_dWidth; },
      [this](double v) {
        m_dWidth = v;
        return true;
      },
      "");
}

bool CPolyLine::SetPoints(const CDoubleArray& array, CParametersMap& out) {
  if (array.nDimensions != 2 || array.nSizes[0] != 3) {
    out.AppendString("error", "'points' must be [3xN]");
    return false;
  }
  const int n = array.nSizes[1];
  if (n < 2) {
    out.AppendString("error", "Line must have at least 2 points");
    return false;
  }
  if (!array.fValues || array.nTotalItems != 3 * n) {
    out.AppendString("error", "'points' must be [3xN]");
    return false;
  }
  // The checks come before this, so a refused array leaves the old line in place; running out of
  // memory below leaves an empty one.
  Destroy();
  try {
    m_Points.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      m_Points.emplace_back(array.fValues[3 * i], array.fValues[3 * i + 1], array.fValues[3 * i + 2]);
    m_Strips = kelvane::SplitPolyLineStrips(m_Points);
    // Strip 0 keeps shift 0 but still has an entry, so that both vectors share one index.
    m_StripShifts.assign(m_Strips.size(), 0);
    for (std::size_t i = 1; i < m_Strips.size(); ++i)
      m_StripShifts[i] = kelvane::BrightnessShiftFromRandom(std::rand(), RAND_MAX);
  } catch (const std::bad_alloc&) {
    // Memory may run out with the points stored but the strips not yet built; clearing all three
    // keeps them in step.
    Destroy();
    out.AppendString("error", "Not enough memory");
    return false;
  }
  return true;
}

void CPolyLine::Render() {
  // Colour, width and smoothing are left as set: later drawing starts from them.
  glColor4ub(m_Color.r, m_Color.g, m_Color.b, m_Color.a);
  glLineWidth(static_cast<GLfloat>(m_dWidth));
  glEnable(GL_LINE_SMOOTH);
  for (std::size_t s = 0; s < m_Strips.size(); ++s) {
    const kelvane::PolyLineStrip& strip = m_Strips[s];
    if (s > 0) {
      const CColor c = kelvane::ShiftBrightness(m_Color, m_StripShifts[s]);
      glColor4ub(c.r, c.g, c.b, c.a);
    }
    glBegin(GL_LINE_STRIP);
    // strip.first is an index into m_Points: first 4 and count 3 draw points 4, 5 and 6.
    for (int i = strip.first; i < strip.first + strip.count; ++i) glVertex3d(m_Points[i].x, m_Points[i].y, m_Points[i].z);
    glEnd();
  }
}
