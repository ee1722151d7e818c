// A string drawn with the server's bitmap font, always facing the viewer:
// placed in the world, or (camera space) at a fixed spot of the window with
// its origin measured in view heights from the view's centre.
//
// The font texture and its 256 display lists are shared by every text actor
// of the process; they live in the views' shared GL object space, so text
// draws in every window. They are made by the first text actor and freed with
// the last one.
#pragma once

#include "CActor.h"
#include "CColor.h"

#include <string>

class CText : public CActor {
 public:
  static const char* const pszClassName;  // "text"
  // Where the font sheet is read from, under the working directory; when it
  // is not there, the sheet installed with the program (FontLocation.h).
  static const char* const pszFontFile;  // "/data/font.bmp"

  // The first text actor while none is alive loads the font; when no font
  // sheet is found at all a message box says so and the actor is made all the
  // same (it draws nothing).
  CText(const SceneInfo* info, int id);
  ~CText() override;

  const char* GetClassName() const override { return pszClassName; }
  void Render() override;
  // A camera-space text's origin is in view heights: the world displacement
  // is divided by the frustum height.
  void Move(const CVector& delta) override;

  const std::string& GetText() const { return m_strText; }
  const CColor& GetColor() const { return m_Color; }
  int GetCellSize() const { return m_iCellSize; }
  int GetAdvance() const { return m_iAdvance; }

  static bool IsFontLoaded() { return bFontLoaded; }
  static unsigned int GetFontTexture() { return uFontTexture; }
  static unsigned int GetFontListsBase() { return uFontListsBase; }
  static int GetTextActorsCount() { return iTextActorsCounter; }

 protected:
  void DescribeProperties(CPropertyTable& table) override;

 private:
  bool LoadFont();
  static void FreeFont();

  int m_iCellSize = 16;
  int m_iAdvance = 12;
  std::string m_strText;
  CColor m_Color{255, 255, 255, 255};

  static unsigned int uFontTexture;
  static unsigned int uFontListsBase;
  static int iTextActorsCounter;
  static bool bFontLoaded;
};
