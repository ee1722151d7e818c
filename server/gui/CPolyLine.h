// One or many connected line strips in one actor: the point (999, 999, 999)
// ends a strip and starts the next. Every strip after the first is drawn a
// little brighter or darker than the line colour, so strips can be told apart.
#pragma once

#include "CActor.h"
#include "CColor.h"
#include "PolyLineStrips.h"

#include <vector>

class CDoubleArray;

class CPolyLine : public CActor {
 public:
  static const char* const pszClassName;  // "polyline"

  CPolyLine(const SceneInfo* info, int id);
  ~CPolyLine() override;

  const char* GetClassName() const override { return pszClassName; }
  void Render() override;
  // Frees the points.
  void Destroy();

  int GetNumPoints() const { return static_cast<int>(m_Points.size()); }
  const std::vector<CVector>& GetPoints() const { return m_Points; }
  const CColor& GetColor() const { return m_Color; }
  double GetLineWidth() const { return m_dWidth; }
  // The colour each strip is drawn with, first strip first.
  std::vector<CColor> GetStripColors() const;

 protected:
  void DescribeProperties(CPropertyTable& table) override;

 private:
  bool SetPoints(const CDoubleArray& array, CParametersMap& out);

  std::vector<CVector> m_Points;
  std::vector<kelvane::PolyLineStrip> m_Strips;
  // Brightness shift of each strip, drawn from the C library's generator when
  // the points are set, so a strip keeps its shade from frame to frame.
  std::vector<int> m_StripShifts;
  CColor m_Color{255, 255, 255, 255};
  double m_dWidth = 1;
};
