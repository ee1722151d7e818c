// One of the three origin arrows (actor ids 2, 3, 4): a line along an axis at
// the origin of the actor the user is moving.
#pragma once

#include "CActor.h"
#include "CColor.h"

class CTransformArrow : public CActor {
 public:
  static const char* const pszClassName;  // "arrow"

  CTransformArrow(const SceneInfo* info, int id, const CVector& direction);

  const char* GetClassName() const override { return pszClassName; }
  void Render() override;

  void Show(bool show) { m_bShow = show; }
  bool IsShown() const { return m_bShow; }
  const CVector& GetDirection() const { return m_vDirection; }

 private:
  CVector m_vDirection;
  CColor m_Color{200, 255, 50, 255};
  bool m_bShow = false;
};
