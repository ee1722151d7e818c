// Writes the text actor's font sheet: kelvaneFontGen <output.bmp>
#include "BmpFile.h"
#include "FontSheet.h"
#include "ProgramExit.h"

#include <string>

int main(int argc, char** argv) {
  if (argc != 2) kelvane::exitWithError("usage: kelvaneFontGen <output.bmp>");
  // 16-pixel cells make a 256 x 256 sheet: power-of-two sides for any GL.
  const kelvane::RgbRaster sheet = kelvane::RenderFontSheet(16);
  std::string error;
  if (!kelvane::SaveBmp24(sheet, argv[1], &error)) kelvane::exitWithError("kelvaneFontGen: " + error);
  return 0;
}
