// The server's own bitmap font: a 5 x 8 glyph table for the printable ASCII
// codes, drawn twice as large into a sheet of 16 by 16 character cells (the
// layout the text actor's texture expects: code k in row k / 16 from the top,
// column k mod 16 from the left). The sheet is generated at build time, so the
// server ships a font that is entirely its own.
#pragma once

#include "RgbRaster.h"

namespace kelvane {

constexpr int kFontGlyphColumns = 5;
constexpr int kFontGlyphRows = 8;
constexpr int kFontGridCells = 16;  // cells per row and per column of the sheet

// True when the glyph of `code` sets the pixel at (column, row) of its 5 x 8
// pattern, row 0 at the top. Codes without a glyph (controls, 127 and above)
// are blank; positions outside the pattern are never set.
bool FontGlyphPixel(int code, int column, int row);

// White glyphs on black in cells of `cellSize` pixels (at least 10, so that
// the doubled glyph fits). Each glyph is drawn at twice its size, starting one
// pixel from the cell's left edge, filling the cell's height when cellSize is
// 16. An empty raster for a cell size that does not fit.
RgbRaster RenderFontSheet(int cellSize);

}  // namespace kelvane
