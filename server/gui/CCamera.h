// The scene's camera (actor id 0): the viewing rotation (eye = rotation x
// world) and an orthographic projection centred on the x and y of its origin.
#pragma once

#include "CActor.h"

class CCamera : public CActor {
 public:
  static const char* const pszClassName;  // "camera"

  CCamera(const SceneInfo* info, int id);

  const char* GetClassName() const override { return pszClassName; }
  void Render() override {}  // the camera draws nothing
  using CActor::Move;

  // Loads the orthographic projection into GL's projection matrix and returns
  // to the matrix mode that was current.
  void UpdateProjection();
  // A width or height of 0 or less becomes 1; keeps the pixel size of the
  // frustum height and reloads the projection.
  void SetViewport(int x, int y, int w, int h);
  // Stores the frustum; the projection is reloaded by UpdateProjection.
  void SetFrustum(double w, double h, double dNear, double dFar);
  // Divides the frustum by `factor`, keeping its width within 2..2500; a
  // factor that is not a positive number is ignored.
  void Zoom(double factor);
  // Pans by fractions of the view.
  void Move(double dx, double dy);

  double GetFrustumWidth() const { return m_dFrustumWidth; }
  double GetFrustumHeight() const { return m_dFrustumHeight; }
  double GetNear() const { return m_dNear; }
  double GetFar() const { return m_dFar; }
  double GetViewportWidth() const { return m_dViewportWidth; }
  double GetViewportHeight() const { return m_dViewportHeight; }
  // World units per pixel.
  double GetPixelSize() const { return m_dFrustumHeight / m_dViewportHeight; }

 protected:
  void DescribeProperties(CPropertyTable& table) override;

 private:
  // Height, near and far usable for a projection: finite, height > 0, near != far.
  static bool IsValidFrustum(double height, double dNear, double dFar);

  double m_dFrustumWidth = 1;
  double m_dFrustumHeight = 1;
  double m_dNear = -1000;
  double m_dFar = 1000;
  double m_dViewportWidth = 1;
  double m_dViewportHeight = 1;
};
