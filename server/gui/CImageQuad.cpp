#include "CImageQuad.h"

#include "CParametersMap.h"
#include "CPropertyTable.h"
#include "TextureArray.h"

#include <wx/image.h>
#include <wx/log.h>

#include <GL/gl.h>

#include <string>

const char* const CImageQuad::pszClassName = "image";

namespace {

// Every format the toolkit knows, registered once (duplicates are refused by
// the toolkit anyway).
void EnsureImageHandlers() {
  static const bool registered = [] {
    wxInitAllImageHandlers();
    return true;
  }();
  (void)registered;
}

wxString PathFromWire(const std::string& path) {
  wxString s = wxString::FromUTF8(path.c_str(), path.size());
  if (s.empty() && !path.empty()) s = wxString(path.c_str(), wxConvLibc);
  return s;
}

}  // namespace

CImageQuad::CImageQuad(const SceneInfo* info, int id) : CActor(info, id) {
  GLuint name = 0;
  glGenTextures(1, &name);
  m_uTexture = name;
}

CImageQuad::~CImageQuad() {
  // Texture names belong to the views' shared object space: the name must go
  // even while a window closes, or every closed window would leak its images.
  if (m_uTexture) {
    const GLuint name = m_uTexture;
    glDeleteTextures(1, &name);
  }
}

void CImageQuad::SetTexture(int width, int height, int components, unsigned int glType, const void* data) {
  // Only the enable bits are saved. GL_TEXTURE_BIT would also give the texture
  // bound at the push its filters back on the pop; once the quad has been
  // drawn that is this very texture, whose minification filter would return
  // to the mipmapped default: with one level only, the texture is incomplete
  // and the quad draws plain white. The texture stays bound afterwards; every
  // user of textures binds its own before drawing.
  glPushAttrib(GL_ENABLE_BIT);
  // Rows of 3-byte texels are not 4-byte aligned for odd widths: read them tightly packed.
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, m_uTexture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  m_bAlpha = components == 4;
  glTexImage2D(GL_TEXTURE_2D, 0, m_bAlpha ? 4 : 3, width, height, 0, m_bAlpha ? GL_RGBA : GL_RGB,
               static_cast<GLenum>(glType), data);
  glPopClientAttrib();
  glPopAttrib();
}

void CImageQuad::DescribeProperties(CPropertyTable& table) {
  CActor::DescribeProperties(table);
  table.Double(
      "width", [this] { return static_cast<double>(m_fWidth); },
      [this](double v) {
        m_fWidth = static_cast<float>(v);
        return true;
      },
      "");
  table.Double(
      "height", [this] { return static_cast<double>(m_fHeight); },
      [this](double v) {
        m_fHeight = static_cast<float>(v);
        return true;
      },
      "");
  table.Add("texture_file", nullptr, [this](const CParametersMap& in, CParametersMap& out) {
    std::string path;
    if (in.GetString("texture_file", &path)) LoadTextureFile(path, out);
  });
  table.Add("texture", nullptr, [this](const CParametersMap& in, CParametersMap& out) {
    if (in.GetArray("texture")) LoadTextureArray(in, out);
  });
}

void CImageQuad::LoadTextureFile(const std::string& path, CParametersMap& out) {
  EnsureImageHandlers();
  wxImage image;
  {
    wxLogNull quiet;  // the reply carries the failure; no message box on the server
    if (!image.LoadFile(PathFromWire(path), wxBITMAP_TYPE_ANY) || !image.IsOk() || !image.GetData()) {
      out.AppendString("error", "Failed to load file");
      return;
    }
  }
  // Image rows come top row first: the image's top row lies along the quad's lower edge.
  SetTexture(image.GetWidth(), image.GetHeight(), 3, GL_UNSIGNED_BYTE, image.GetData());
}

void CImageQuad::LoadTextureArray(const CParametersMap& in, CParametersMap& out) {
  kelvane::TextureTexels texels;
  std::string error;
  if (!kelvane::ReadTextureArray(in, &texels, &error)) {
    out.AppendString("error", error);
    return;
  }
  SetTexture(texels.width, texels.height, texels.components, GL_FLOAT, texels.values.data());
}

void CImageQuad::Render() {
  const double w = m_fWidth / 2.0;
  const double h = m_fHeight / 2.0;
  glPushAttrib(GL_ENABLE_BIT);
  glEnable(GL_TEXTURE_2D);
  glDisable(GL_CULL_FACE);
  glColor3f(1, 1, 1);
  glBindTexture(GL_TEXTURE_2D, m_uTexture);
  // The texels times the (lit) white colour, whatever mode another drawer left.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  if (m_bAlpha) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  glBegin(GL_QUADS);
  glNormal3f(0, 0, -1);
  glTexCoord2d(0, 0);
  glVertex3d(-w, -h, 0);
  glTexCoord2d(0, 1);
  glVertex3d(-w, h, 0);
  glTexCoord2d(1, 1);
  glVertex3d(w, h, 0);
  glTexCoord2d(1, 0);
  glVertex3d(w, -h, 0);
  glEnd();
  glPopAttrib();
}
