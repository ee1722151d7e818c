/*
 * Draws a line from the actor's origin along a unit direction, and nothing until Show(true) is
 * called.
 */
#include "CTransformArrow.h"

#include "CCamera.h"

#include <GL/gl.h>

const char* const CTransformArrow::pszClassName = "arrow";

CTransformArrow::CTransformArrow(const SceneInfo* info, int id, const CVector& direction) : CActor(info, id) {
  const double length = direction.Length();
  // Unit length lets Render set the drawn length alone: (0, 0, 5) becomes (0, 0, 1). A zero vector
  // stays zero, which avoids a division by zero.
  m_vDirection = length > 0 ? direction * (1.0 / length) : CVector(0, 0, 0);
}

void CTransformArrow::Render() {
  if (!m_bShow) return;
  const CCamera* camera = m_pSceneInfo ? m_pSceneInfo->pCamera : nullptr;
  const double length = camera ? camera->GetViewportHeight() : 1;
  glPushAttrib(GL_ENABLE_BIT);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glColor3ub(m_Color.r, m_Color.g, m_Color.b);
  GLint mode = GL_RENDER;
  glGetIntegerv(GL_RENDER_MODE, &mode);
  glLineWidth(mode == GL_SELECT ? 10.0f : 3.0f);  // thick while picking: easy to hit
  glBegin(GL_LINES);
  glVertex3d(0, 0, 0);
  glVertex3d(m_vDirection.x * length, m_vDirection.y * length, m_vDirection.z * length);
  glEnd();
  glPopAttrib();
}
