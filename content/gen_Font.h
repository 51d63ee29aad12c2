// gen_Font: the game's bitmap font picture and its mask, cut from a real font.
// Layout: row 0 marks the first column of every glyph with a red pixel;
// glyphs for the codes 32 to 124 follow from column 1 in code order, each as
// high as the picture less the marker row. Glyph pixels are drawn at the size
// they show on a 320 x 240 screen.
#pragma once

#include <cstdint>

// Height of a glyph cell in pixels (the picture is one row taller).
constexpr int32_t FontCellHeight = 14;

void GenerateFont();
