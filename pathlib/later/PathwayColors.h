// The fixed palette of pathway colours: 17 colours whose channels are whole
// numbers out of 255, each fully opaque. Entry 0 is grey.
#pragma once

#include <array>

#include "_tColor.h"

// A colour from whole-number channels out of 255, fully opaque.
constexpr _tColor<double> pathwayColor255(int r, int g, int b) {
  return _tColor<double>(r / 255.0, g / 255.0, b / 255.0, 1.0);
}

inline constexpr std::array<_tColor<double>, 17> PATHWAY_COLORS = {
    pathwayColor255(128, 128, 128), pathwayColor255(20, 90, 200),   pathwayColor255(152, 78, 163),
    pathwayColor255(255, 255, 51),  pathwayColor255(77, 175, 74),   pathwayColor255(190, 40, 40),
    pathwayColor255(255, 127, 0),   pathwayColor255(120, 180, 180), pathwayColor255(120, 100, 50),
    pathwayColor255(144, 180, 255), pathwayColor255(212, 174, 218), pathwayColor255(246, 246, 176),
    pathwayColor255(173, 223, 171), pathwayColor255(233, 155, 155), pathwayColor255(249, 200, 156),
    pathwayColor255(193, 225, 225), pathwayColor255(199, 188, 162),
};
