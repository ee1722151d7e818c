/*
 * Keeps one fixed-function GL light in step with an actor. Colours and cutoff go to GL as soon as
 * a client sets them, but position and direction only in Render, because GL transforms those by
 * the modelview matrix current at the call. The light number is fixed at construction from the
 * scene's count: with two lights counted, the next takes GL_LIGHT2. The sphere quadric is shared,
 * made with the first light and freed with the last.
 */
#include "CLight.h"

#include "CDoubleArray.h"
#include "CParametersMap.h"
#include "CPropertyTable.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>

const char* const CLight::pszClassName = "light";
int CLight::iGLLightsCounter = 0;
GLUquadric* CLight::quadObjSphere = nullptr;

CLight::CLight(const SceneInfo* info, int id)
    : CActor(info, id), m_iGLLight(GL_LIGHT0 + (info ? info->nLights : 0)) {
  if (iGLLightsCounter == 0 && !quadObjSphere) {
    // A GLU quadric is client-side state only: no GL context is needed to make or free it.
    quadObjSphere = gluNewQuadric();
    if (quadObjSphere) {
      gluQuadricDrawStyle(quadObjSphere, GLU_FILL);
      gluQuadricNormals(quadObjSphere, GLU_SMOOTH);
    }
  }
  ++iGLLightsCounter;
  // Diffuse and specular are sent explicitly because GL starts every light except GL_LIGHT0 with
  // both black.
  const GLenum light = static_cast<GLenum>(m_iGLLight);
  glEnable(light);
  glLightfv(light, GL_DIFFUSE, m_fDiffuse);
  glLightfv(light, GL_SPECULAR, m_fSpecular);
  glLightf(light, GL_SPOT_CUTOFF, m_fCutoff);
}

CLight::~CLight() {
  // While the scene is torn down the view's context need not be current, and
  // the context goes with the view anyway.
  if (!m_pSceneInfo || !m_pSceneInfo->bTearingDown) glDisable(static_cast<GLenum>(m_iGLLight));
  if (--iGLLightsCounter == 0 && quadObjSphere) {
    gluDeleteQuadric(quadObjSphere);
    quadObjSphere = nullptr;
  }
}

bool CLight::LimitCutoff(double value, float* out) {
  // NaN must be caught first: it fails both comparisons below and would be stored unchanged.
  if (std::isnan(value)) return false;
  // GL takes 0 to 90 or exactly 180, so 120 becomes 180, -5 becomes 0 and 45 stays.
  float c = value > 90 ? 180.0f : (value < 0 ? 0.0f : static_cast<float>(value));
  *out = c;
  return true;
}

bool CLight::SetColor(const CDoubleArray& a, float* target, unsigned int glParameter) {
  // Checked before the first write, so a refused array leaves the old colour whole. The fourth
  // component keeps its initial 1; GL reads all four.
  if (a.nTotalItems != 3 || !a.fValues) return false;
  for (int i = 0; i < 3; ++i) target[i] = static_cast<float>(a.fValues[i]);
  glLightfv(static_cast<GLenum>(m_iGLLight), static_cast<GLenum>(glParameter), target);
  return true;
}

void CLight::DescribeProperties(CPropertyTable& table) {
  CActor::DescribeProperties(table);
  table.Array(
      "diffuse",
      [this] {
        const double values[3] = {m_fDiffuse[0], m_fDiffuse[1], m_fDiffuse[2]};
        return CPropertyTable::MakeVector(values, 3);
      },
      [this](const CDoubleArray& a) { return SetColor(a, m_fDiffuse, GL_DIFFUSE); }, "Invalid size of 'diffuse'");
  table.Array(
      "ambient",
      [this] {
        const double values[3] = {m_fAmbient[0], m_fAmbient[1], m_fAmbient[2]};
        return CPropertyTable::MakeVector(values, 3);
      },
      [this](const CDoubleArray& a) { return SetColor(a, m_fAmbient, GL_AMBIENT); }, "Invalid size of 'ambient'");
  table.Double(
      "cutoff", nullptr,
      [this](double value) {
        if (!LimitCutoff(value, &m_fCutoff)) return false;
        glLightf(static_cast<GLenum>(m_iGLLight), GL_SPOT_CUTOFF, m_fCutoff);
        return true;
      },
      "'cutoff' must be a number - ignored");
}

void CLight::Render() {
  const GLenum light = static_cast<GLenum>(m_iGLLight);
  glPushAttrib(GL_ENABLE_BIT);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_CULL_FACE);
  const GLfloat position[4] = {0, 0, 0, 1};
  glLightfv(light, GL_POSITION, position);
  // A point light has no direction to send. Its body is drawn unlit to stay plain white, and the
  // pop turns lighting back on.
  if (m_fCutoff > 90) {
    glDisable(GL_LIGHTING);
    glColor3f(1, 1, 1);
    if (quadObjSphere) gluSphere(quadObjSphere, 2.5, 4, 4);
    glPopAttrib();
    return;
  }
  const GLfloat direction[3] = {0, 0, -1};
  glLightfv(light, GL_SPOT_DIRECTION, direction);
  glColor3f(0.6f, 0.6f, 0.6f);
  // The apex is at z = 4 and the base at z = -2; the first base corner is repeated to close the
  // fourth side. The white base faces -z, the way the light shines.
  glBegin(GL_TRIANGLE_FAN);
  glVertex3d(0, 0, 4);
  glVertex3d(-3, -3, -2);
  glVertex3d(3, -3, -2);
  glVertex3d(3, 3, -2);
  glVertex3d(-3, 3, -2);
  glVertex3d(-3, -3, -2);
  glEnd();
  glDisable(GL_LIGHTING);
  glColor3f(1, 1, 1);
  glBegin(GL_QUADS);
  glVertex3d(-3, -3, -2);
  glVertex3d(3, -3, -2);
  glVertex3d(3, 3, -2);
  glVertex3d(-3, 3, -2);
  glEnd();
  glPopAttrib();
}
