// A textured rectangle: the texture comes from an image file of any format the
// toolkit reads, or from an array of colour values sent by the client. Images
// are drawn after all other world geometry, from far to near.
#pragma once

#include "CActor.h"

#include <string>

class CImageQuad : public CActor {
 public:
  static const char* const pszClassName;  // "image"

  // Generates the texture name in the current GL context; the views' contexts
  // share their objects, so the texture is valid in every window.
  CImageQuad(const SceneInfo* info, int id);
  ~CImageQuad() override;

  const char* GetClassName() const override { return pszClassName; }
  void Render() override;

  // Uploads `data` as the texture (the first row lies along the quad's lower
  // edge). components 4 is RGBA and makes the quad blend; anything else is RGB.
  // Rows are read tightly packed, whatever the width.
  void SetTexture(int width, int height, int components, unsigned int glType, const void* data);

  unsigned int GetTexture() const { return m_uTexture; }
  bool HasAlpha() const { return m_bAlpha; }
  float GetWidth() const { return m_fWidth; }
  float GetHeight() const { return m_fHeight; }

 protected:
  void DescribeProperties(CPropertyTable& table) override;

 private:
  void LoadTextureFile(const std::string& path, CParametersMap& out);
  void LoadTextureArray(const CParametersMap& in, CParametersMap& out);

  unsigned int m_uTexture = 0;
  bool m_bAlpha = false;
  float m_fWidth = 1;
  float m_fHeight = 1;
};
