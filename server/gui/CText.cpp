/*
 * Draws a string by running one shared display list per byte, each list being a textured quad
 * followed by a step to the right. The first actor constructed builds the texture and the lists,
 * and the destructor that brings the count back to zero frees them, so both need a current GL
 * context. Render takes scale and placement from the scene's camera, while the property table
 * reads and writes the text and its colour by name.
 */
#include "CText.h"

#include "ActorColor.h"
#include "CCamera.h"
#include "CDoubleArray.h"
#include "CParametersMap.h"
#include "CPropertyTable.h"
#include "FontLocation.h"
#include "TextLayout.h"

#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

const char* const CText::pszClassName = "text";
const char* const CText::pszFontFile = kelvane::kFontFileUnderWorkingDir;

unsigned int CText::uFontTexture = 0;
unsigned int CText::uFontListsBase = 0;
int CText::iTextActorsCounter = 0;
bool CText::bFontLoaded = false;

CText::CText(const SceneInfo* info, int id) : CActor(info, id) {
  // The count is raised even when loading failed, so later actors neither retry nor show the
  // message again; the next attempt comes once the count has returned to zero.
  if (iTextActorsCounter == 0) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    uFontTexture = texture;
    bFontLoaded = LoadFont();
    if (!bFontLoaded) wxMessageBox("Font bitmap was not loaded", "Error", wxOK);
  }
  ++iTextActorsCounter;
}

CText::~CText() {
  if (--iTextActorsCounter == 0) FreeFont();
}

void CText::FreeFont() {
  // The font lives in the shared object space of all views: it is freed with
  // the last text actor, whichever window that was in.
  if (bFontLoaded && uFontListsBase) glDeleteLists(uFontListsBase, 256);
  // Tested apart from bFontLoaded, because the constructor generates the texture name before
  // LoadFont runs and the name exists even after a failed load.
  if (uFontTexture) {
    const GLuint texture = uFontTexture;
    glDeleteTextures(1, &texture);
  }
  uFontTexture = 0;
  uFontListsBase = 0;
  bFontLoaded = false;
}

// Fails when no candidate sheet can be decoded or no display lists can be had. The texture name is
// left alone in both cases and stays with FreeFont.
bool CText::LoadFont() {
  wxImage image;
  {
    wxLogNull quiet;  // the caller reports the failure in its own words
    if (!wxImage::FindHandler(wxBITMAP_TYPE_BMP)) wxInitAllImageHandlers();
    // The working folder's sheet first; else the one installed with the program.
    bool loaded = false;
    const std::string program = wxStandardPaths::Get().GetExecutablePath().utf8_string();
    // A file that exists but does not decode is passed over like a missing one, and the next
    // candidate is tried.
    for (const std::string& path : kelvane::FontFileCandidates(wxGetCwd().utf8_string(), program)) {
      if (!wxFileExists(wxString::FromUTF8(path))) continue;
      if (image.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_ANY) && image.IsOk() && image.GetData()) {
        loaded = true;
        break;
      }
    }
    if (!loaded) return false;
  }
  const int width = image.GetWidth();
  const int height = image.GetHeight();
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;

  // Keeps the caller's texture binding and enable flags; every return from here on has to pop
  // them.
  glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, uFontTexture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  {
    // The texture's first row is the sheet's bottom row.
    std::vector<unsigned char> rows(rowBytes * static_cast<std::size_t>(height));
    // wxImage stores the top row first, so the copy reverses the order: with 4 rows, y = 0 lands
    // in row 3 and y = 3 in row 0.
    const unsigned char* src = image.GetData();
    for (int y = 0; y < height; ++y)
      std::memcpy(rows.data() + rowBytes * static_cast<std::size_t>(height - 1 - y), src + rowBytes * y, rowBytes);
    // Tightly packed rows: a sheet of odd width must not be read skewed.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
    glPopClientAttrib();
  }

  // The 256 names are consecutive, which is what lets a byte value added to the base select its
  // glyph.
  uFontListsBase = glGenLists(256);
  if (uFontListsBase == 0) {
    glPopAttrib();
    return false;
  }
  // The lists are compiled once with the loading actor's cell size and advance and serve all text
  // actors, so these must be equal in each of them, or Render's centring would not fit the glyph
  // spacing.
  const double cell = m_iCellSize;
  for (int code = 0; code < 256; ++code) {
    const kelvane::GlyphTexRect t = kelvane::GlyphTextureRect(code);
    glNewList(uFontListsBase + code, GL_COMPILE);
    glNormal3f(0, 0, 1);
    glBegin(GL_QUADS);
    glTexCoord2d(t.s0, t.t0);
    glVertex2d(0, 0);
    glTexCoord2d(t.s1, t.t0);
    glVertex2d(cell, 0);
    glTexCoord2d(t.s1, t.t1);
    glVertex2d(cell, cell);
    glTexCoord2d(t.s0, t.t1);
    glVertex2d(0, cell);
    glEnd();
    // A cell of 16 and an advance of 12 make neighbouring quads overlap by 4 units. The step
    // accumulates in the matrix, so the third glyph starts at 24.
    glTranslated(m_iAdvance, 0, 0);  // the next glyph of a string starts one advance further
    glEndList();
  }
  glPopAttrib();
  return true;
}

void CText::Move(const CVector& delta) {
  const CCamera* camera = m_pSceneInfo ? m_pSceneInfo->pCamera : nullptr;
  // Only camera-space text needs the camera here, for the frustum height; text placed in the world
  // can move without one.
  if (m_bCameraSpace && !camera) return;
  m_vOrigin += kelvane::TextMoveDelta(delta, m_bCameraSpace, camera ? camera->GetFrustumHeight() : 1.0);
}

void CText::DescribeProperties(CPropertyTable& table) {
  CActor::DescribeProperties(table);
  table.Add(
      "text",
      [this](CParametersMap& out) {
        out.SetString("text", m_strText);
        return true;
      },
      [this](const CParametersMap& in, CParametersMap&) { in.GetString("text", &m_strText); });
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
        // A request without "color" changes nothing and reports nothing; only an array that
        // ReadActorColor refuses gives the error.
        if (color && !kelvane::ReadActorColor(*color, &m_Color)) out.AppendString("error", "Invalid array: 'color'");
      });
}

void CText::Render() {
  const CCamera* camera = m_pSceneInfo ? m_pSceneInfo->pCamera : nullptr;
  // Leaves before anything is pushed, so the GL stacks stay balanced.
  if (m_strText.empty() || !bFontLoaded || !camera) return;
  const double height = camera->GetFrustumHeight();

  glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  // Added onto the picture: the font's black leaves it unchanged. The blend
  // function stays so afterwards.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  if (m_bCameraSpace) {
    glDisable(GL_DEPTH_TEST);  // always on top
  } else {
    // Overlapping glyph quads lie at equal depth; a strict less-than test would reject the later
    // one where they overlap.
    glDepthFunc(GL_LEQUAL);
  }
  glBindTexture(GL_TEXTURE_2D, uFontTexture);
  glColor4ub(m_Color.r, m_Color.g, m_Color.b, m_Color.a);
  glPushMatrix();
  const CVector anchor = kelvane::TextAnchor(m_vOrigin, m_bCameraSpace, camera->GetRotation(), camera->GetOrigin(), height);
  glTranslated(anchor.x, anchor.y, anchor.z);
  const double pixel = kelvane::PixelSize(height, camera->GetViewportHeight());
  glScaled(pixel, pixel, 1);  // one unit is one pixel
  const kelvane::TextOffset offset = kelvane::TextCenteringOffset(m_iAdvance, m_strText.size());
  // Comes after the scaling because the offset is counted in pixels, as the advance is.
  glTranslated(offset.x, offset.y, 0);
  glListBase(uFontListsBase);
  // Limited before the cast, since a larger size could turn into a negative GLsizei.
  const std::size_t count = std::min<std::size_t>(m_strText.size(), std::numeric_limits<GLsizei>::max());
  // Bytes are read as unsigned, so 'A' runs list base + 65 and values above 127 stay valid. A
  // character of several UTF-8 bytes draws several glyphs.
  glCallLists(static_cast<GLsizei>(count), GL_UNSIGNED_BYTE, m_strText.data());
  glPopMatrix();
  glPopAttrib();
}
