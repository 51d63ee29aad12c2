// unt_Fonts: the proportional bitmap font cut from one picture and its mask.
// Glyph sizes are given for a 320 x 240 screen and scale with the screen.
#pragma once

#include "platform/wrp_Graphics.h"

#include <array>
#include <string>

// Glyph i shows the character with code 32 + i.
constexpr int32_t FontGlyphCount = 94;
using TBitmapFont = std::array<TGfxImage, FontGlyphCount>;

void LoadFont(const std::string& FileName, const std::string& MaskFileName, TBitmapFont& Font);
void DrawText(const std::string& Text, uint8_t Smooth, const TBitmapFont& Font, float X, float Y);
// How far the text reaches across from where it starts: its glyphs and the
// gaps between them, as a fraction of the screen's width.
float TextWidth(const std::string& Text, const TBitmapFont& Font);
void DrawTextCentred(const std::string& Text, uint8_t Smooth, const TBitmapFont& Font, float CentreX, float Y);
