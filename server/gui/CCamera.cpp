/*
 * Keeps an orthographic view volume and a viewport size, and loads the volume into GL as the
 * projection matrix. The frustum height is the leading value: SetViewport and both property
 * setters derive the width from it and the viewport's aspect, while SetFrustum stores the width it
 * is given. SetFrustum, Zoom and Move change only stored numbers, so UpdateProjection must run
 * before their effect is drawn. The other paths reload the projection themselves and so need a
 * current GL context.
 */
#include "CCamera.h"

#include "CDoubleArray.h"
#include "CParametersMap.h"
#include "CPropertyTable.h"

#include <GL/gl.h>

#include <cmath>

const char* const CCamera::pszClassName = "camera";

namespace {
constexpr double kMinFrustumWidth = 2;
constexpr double kMaxFrustumWidth = 2500;
}  // namespace

CCamera::CCamera(const SceneInfo* info, int id) : CActor(info, id) {}

bool CCamera::IsValidFrustum(double height, double dNear, double dFar) {
  return std::isfinite(height) && height > 0 && std::isfinite(dNear) && std::isfinite(dFar) && dNear != dFar;
}

void CCamera::UpdateProjection() {
  GLint mode = GL_MODELVIEW;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  glMatrixMode(GL_PROJECTION);
  // glOrtho multiplies onto the current matrix, so without the identity each reload would pile up
  // on the last.
  glLoadIdentity();
  const double x = m_vOrigin.x, y = m_vOrigin.y;
  glOrtho(x - m_dFrustumWidth / 2, x + m_dFrustumWidth / 2, y - m_dFrustumHeight / 2, y + m_dFrustumHeight / 2,
          m_dNear, m_dFar);
  glMatrixMode(static_cast<GLenum>(mode));
}

void CCamera::SetViewport(int x, int y, int w, int h) {
  if (w <= 0) w = 1;
  if (h <= 0) h = 1;
  m_dViewportWidth = w;
  m_dViewportHeight = h;
  glViewport(x, y, w, h);
  m_dFrustumWidth = (m_dViewportWidth / m_dViewportHeight) * m_dFrustumHeight;
  UpdateProjection();
}

void CCamera::SetFrustum(double w, double h, double dNear, double dFar) {
  m_dFrustumWidth = w;
  m_dFrustumHeight = h;
  m_dNear = dNear;
  m_dFar = dFar;
}

void CCamera::Zoom(double factor) {
  if (!std::isfinite(factor) || factor <= 0) return;
  double w = m_dFrustumWidth / factor;
  if (w < kMinFrustumWidth || w > kMaxFrustumWidth) {
    // At a limit the height comes from the clamped width, not from the factor, so the aspect
    // holds. A 2000 x 1000 frustum zoomed by 0.5 asks for width 4000, gets 2500, and its height
    // becomes 1250.
    w = w < kMinFrustumWidth ? kMinFrustumWidth : kMaxFrustumWidth;
    m_dFrustumHeight = w / (m_dViewportWidth / m_dViewportHeight);
  } else {
    m_dFrustumHeight /= factor;
  }
  m_dFrustumWidth = w;
}

void CCamera::Move(double dx, double dy) {
  // The origin moves against dx and along dy: with width 200, dx = 0.5 lowers x by 100, which
  // shifts the picture half a view to the right.
  m_vOrigin.x -= dx * m_dFrustumWidth;
  m_vOrigin.y += dy * m_dFrustumHeight;
}

void CCamera::DescribeProperties(CPropertyTable& table) {
  CActor::DescribeProperties(table);
  table.Add(
      "frustum",
      [this](CParametersMap& out) {
        const double values[4] = {m_dFrustumWidth, m_dFrustumHeight, m_dNear, m_dFar};
        auto a = CPropertyTable::MakeVector(values, 4);
        if (!a) return false;
        out.SetArray("frustum", std::move(a));
        return true;
      },
      [this](const CParametersMap& in, CParametersMap& out) {
        const CDoubleArray* a = in.GetArray("frustum");
        if (!a) return;
        if (a->nTotalItems != 4 || !a->fValues) {
          out.AppendString("error", "'frustum' must contain 4 values");
          return;
        }
        // The width follows the viewport's aspect; the first value is not used.
        const double height = a->fValues[1], dNear = a->fValues[2], dFar = a->fValues[3];
        if (!IsValidFrustum(height, dNear, dFar)) {
          out.AppendString("error", "'frustum' needs a positive height and distinct finite near and far - ignored");
          return;
        }
        m_dFrustumHeight = height;
        m_dNear = dNear;
        m_dFar = dFar;
        m_dFrustumWidth = (m_dViewportWidth / m_dViewportHeight) * height;
        UpdateProjection();
      });
  table.Double(
      "frustum_height", nullptr,
      [this](double height) {
        // The new height is checked together with the near and far already stored.
        if (!IsValidFrustum(height, m_dNear, m_dFar)) return false;
        m_dFrustumHeight = height;
        m_dFrustumWidth = (m_dViewportWidth / m_dViewportHeight) * height;
        UpdateProjection();
        return true;
      },
      "'frustum_height' must be a positive number - ignored");
}
