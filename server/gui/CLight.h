// A light added by a client: drives one of the eight fixed-function GL lights
// and draws a small body where it is (a sphere for a point light, a pyramid
// for a spot light).
#pragma once

#include "CActor.h"

class CDoubleArray;
struct GLUquadric;

class CLight : public CActor {
 public:
  static const char* const pszClassName;  // "light"

  // Takes GL light GL_LIGHT0 + info->nLights; the scene counts it afterwards
  // and never makes more than eight. The view's GL context is current.
  CLight(const SceneInfo* info, int id);
  ~CLight() override;

  const char* GetClassName() const override { return pszClassName; }
  void Render() override;

  int GetGLLight() const { return m_iGLLight; }
  float GetCutoff() const { return m_fCutoff; }
  const float* GetDiffuse() const { return m_fDiffuse; }
  const float* GetAmbient() const { return m_fAmbient; }

  // The spot cutoff GL accepts: above 90 becomes 180 (a point light), below 0
  // becomes 0. False for NaN.
  static bool LimitCutoff(double value, float* out);
  // Light actors alive in the process, and the sphere quadric they share.
  static int GetLiveLightCount() { return iGLLightsCounter; }
  static GLUquadric* GetSharedQuadric() { return quadObjSphere; }

 protected:
  void DescribeProperties(CPropertyTable& table) override;

 private:
  bool SetColor(const CDoubleArray& a, float* target, unsigned int glParameter);

  int m_iGLLight;
  float m_fCutoff = 180;
  float m_fDiffuse[4] = {1, 1, 1, 1};
  float m_fSpecular[4] = {1, 1, 1, 1};
  float m_fAmbient[4] = {0, 0, 0, 1};

  static int iGLLightsCounter;
  static GLUquadric* quadObjSphere;
};
