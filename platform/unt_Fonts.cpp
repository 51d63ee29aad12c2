#include "platform/unt_Fonts.h"

namespace {

// Glyph sizes are given for this screen and scale with the real one.
constexpr double DesignWidth = 320.0;
constexpr double DesignHeight = 240.0;
// The gap after a glyph is a tenth of its own width.
constexpr double Spacing = 1.1;
// The font picture fills the slots for the codes 32 to 124; the last slot
// (code 125) is never cut and keeps what the record held.
constexpr int32_t CutSlots = FontGlyphCount - 1;

// The glyph slot of a character, or -1 for codes the font does not cover.
int32_t GlyphSlot(char Ch) {
  const int32_t I = static_cast<unsigned char>(Ch) - 32;
  return I >= 0 && I < FontGlyphCount ? I : -1;
}

} // namespace

void LoadFont(const std::string& FileName, const std::string& MaskFileName, TBitmapFont& Font) {
  TGfxImage Pic;
  if (!LoadImage(FileName, MaskFileName, Pic))
    return;
  const int32_t W = Pic.Width, H = Pic.Height;
  // Column 0 belongs to no glyph: a picture narrower than 2 holds none.
  if (W >= 2 && H >= 1) {
    int32_t Start = 1, End = 0, Slot = 0;
    do {
      // Row 0 marks each glyph's first column with a pixel whose red is not 0.
      End = Start + 1;
      while (End < W && Pic.RGB[static_cast<size_t>(End) * 3 + 2] == 0)
        ++End;
      TGfxImage& G = Font[static_cast<size_t>(Slot)];
      CreateImage(End - Start, H - 1, G);
      for (int32_t Y = 0; Y < H - 1; ++Y)
        for (int32_t X = 0; X < End - Start; ++X) {
          const size_t From = static_cast<size_t>(Y + 1) * W + Start + X;
          const size_t To = static_cast<size_t>(Y) * G.Width + X;
          G.RGB[To * 3 + 0] = Pic.RGB[From * 3 + 0];
          G.RGB[To * 3 + 1] = Pic.RGB[From * 3 + 1];
          G.RGB[To * 3 + 2] = Pic.RGB[From * 3 + 2];
          G.Alpha[To] = Pic.Alpha[From];
        }
      UploadTexture(G);
      Start = End;
      ++Slot;
    } while (Slot < CutSlots && End < W);
  }
  FreeImagePlanes(Pic);
}

void DrawText(const std::string& Text, uint8_t Smooth, const TBitmapFont& Font, float X, float Y) {
  for (char Ch : Text) {
    const int32_t I = GlyphSlot(Ch);
    if (I < 0)
      continue; // not in the font: nothing drawn and no advance
    const TGfxImage& G = Font[static_cast<size_t>(I)];
    const double GlyphW = G.Width / DesignWidth;
    DrawImage(Smooth, G, X, Y, static_cast<float>(GlyphW), static_cast<float>(G.Height / DesignHeight), 1, 1);
    X = static_cast<float>(X + GlyphW * Spacing);
  }
}

// The sum leaves the spacing out, so centred text sits slightly right of the
// exact centre; the screens' layouts are made with that offset.
void DrawTextCentred(const std::string& Text, uint8_t Smooth, const TBitmapFont& Font, float CentreX, float Y) {
  double Sum = 0;
  for (char Ch : Text) {
    const int32_t I = GlyphSlot(Ch);
    if (I >= 0)
      Sum += Font[static_cast<size_t>(I)].Width / DesignWidth;
  }
  DrawText(Text, Smooth, Font, static_cast<float>(CentreX - Sum / 2), Y);
}

float TextWidth(const std::string& Text, const TBitmapFont& Font) {
  double X = 0, Right = 0;
  for (char Ch : Text) {
    const int32_t I = GlyphSlot(Ch);
    if (I < 0)
      continue;
    const double GlyphW = Font[static_cast<size_t>(I)].Width / DesignWidth;
    Right = X + GlyphW;
    X += GlyphW * Spacing;
  }
  return static_cast<float>(Right);
}
