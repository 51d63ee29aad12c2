/*
 * Cuts the bitmap font from a real typeface. Each code from 32 to 124 is rendered with hinting
 * into its own 8-bit coverage cell, and the cells are then laid side by side in one strip. Each
 * glyph is grown by one pixel to get a dark outline, shaded from pale to warm down the cell, and
 * marked by a red pixel in the top row. The strip is saved as a colour picture plus a mask.
 */
#include "content/gen_Font.h"

#include "content/gen_Image.h"
#include "content/gen_Text.h"
#include "game/unt_DataFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The range is inclusive, so it gives 93 glyphs.
constexpr int32_t FirstCode = 32, LastCode = 124;
constexpr double FontPixels = 12.0; // capitals about 9 pixels high
constexpr int32_t Baseline = 10;    // row of the baseline inside a cell

struct TGlyphCell {
  int32_t Width = 0;
  std::vector<uint8_t> Cover; // the glyph's own coverage, Width x FontCellHeight
};

// Renders one character hinted onto an 8-bit coverage cell, one pixel of
// room on each side for the outline.
TGlyphCell RenderGlyph(char C) {
  // A throwaway 4×4 surface with the same font, size and hinting only measures the advance. The
  // options object Opt is shared with the real render and destroyed at the end.
  const std::string Text(1, C);
  cairo_surface_t* Probe = cairo_image_surface_create(CAIRO_FORMAT_A8, 4, 4);
  cairo_t* Pc = cairo_create(Probe);
  cairo_font_options_t* Opt = cairo_font_options_create();
  cairo_font_options_set_antialias(Opt, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(Opt, CAIRO_HINT_STYLE_FULL);
  cairo_font_options_set_hint_metrics(Opt, CAIRO_HINT_METRICS_ON);
  cairo_set_font_face(Pc, SansFace());
  cairo_set_font_size(Pc, FontPixels);
  cairo_set_font_options(Pc, Opt);
  cairo_text_extents_t Ext;
  cairo_text_extents(Pc, Text.c_str(), &Ext);
  cairo_destroy(Pc);
  cairo_surface_destroy(Probe);

  TGlyphCell Cell;
  // The advance is at least 3, so even a space gets a cell. One column is added because the pen
  // starts at x=1.
  const int32_t Advance = std::max<int32_t>(3, static_cast<int32_t>(std::lround(Ext.x_advance)));
  Cell.Width = Advance + 1;
  cairo_surface_t* S = cairo_image_surface_create(CAIRO_FORMAT_A8, Cell.Width, FontCellHeight);
  cairo_t* Cr = cairo_create(S);
  cairo_set_font_face(Cr, SansFace());
  cairo_set_font_size(Cr, FontPixels);
  cairo_set_font_options(Cr, Opt);
  cairo_set_source_rgba(Cr, 0, 0, 0, 1);
  cairo_move_to(Cr, 1.0, Baseline);
  cairo_show_text(Cr, Text.c_str());
  cairo_destroy(Cr);
  cairo_surface_flush(S);
  const unsigned char* Data = cairo_image_surface_get_data(S);
  const int32_t Stride = cairo_image_surface_get_stride(S);
  // Rows are copied out of Cairo's stride-padded A8 data, one byte per pixel, into a buffer that
  // is exactly Width bytes per row.
  Cell.Cover.resize(static_cast<size_t>(Cell.Width) * FontCellHeight);
  for (int32_t y = 0; y < FontCellHeight; ++y)
    for (int32_t x = 0; x < Cell.Width; ++x)
      Cell.Cover[static_cast<size_t>(y * Cell.Width + x)] = Data[y * Stride + x];
  cairo_surface_destroy(S);
  cairo_font_options_destroy(Opt);
  return Cell;
}

} // namespace

void GenerateFont() {
  std::vector<TGlyphCell> Cells;
  // The strip starts at width 1 for column 0, which comes before the first glyph. The height gets
  // one extra row for the markers.
  int32_t Width = 1;
  for (int32_t Code = FirstCode; Code <= LastCode; ++Code) {
    Cells.push_back(RenderGlyph(static_cast<char>(Code)));
    Width += Cells.back().Width;
  }
  const int32_t Height = FontCellHeight + 1;

  // Candle-lit letters: pale at the top, warmer toward the baseline, inside a
  // one-pixel dark outline so they read over any picture.
  const TColour Top = Hex(0xfff6dc), Bottom = Hex(0xf2b860), Outline = pal::Ink;
  TCanvas Canvas(Width, Height);
  cairo_surface_flush(Canvas.Surface);
  unsigned char* Data = cairo_image_surface_get_data(Canvas.Surface);
  const int32_t Stride = cairo_image_surface_get_stride(Canvas.Surface);
  // Writes a premultiplied ARGB32 pixel as one native 32-bit word, which matches Cairo's layout.
  // For example, A 0.5 on pure red stores alpha 128 and red 128.
  auto Put = [&](int32_t X, int32_t Y, TColour C, double A) {
    const uint32_t Ai = static_cast<uint32_t>(std::lround(A * 255.0));
    const uint32_t R = static_cast<uint32_t>(std::lround(C.R * A * 255.0));
    const uint32_t G = static_cast<uint32_t>(std::lround(C.G * A * 255.0));
    const uint32_t B = static_cast<uint32_t>(std::lround(C.B * A * 255.0));
    const uint32_t V = (Ai << 24) | (R << 16) | (G << 8) | B;
    std::memcpy(Data + Y * Stride + X * 4, &V, 4);
  };

  int32_t Left = 1;
  for (const TGlyphCell& Cell : Cells) {
    // Marker: full red in row 0 at the glyph's first column.
    Put(Left, 0, {1.0, 0.0, 0.0}, 1.0);
    for (int32_t y = 0; y < FontCellHeight; ++y)
      for (int32_t x = 0; x < Cell.Width; ++x) {
        auto Cover = [&](int32_t Cx, int32_t Cy) -> double {
          if (Cx < 0 || Cy < 0 || Cx >= Cell.Width || Cy >= FontCellHeight)
            return 0.0;
          return Cell.Cover[static_cast<size_t>(Cy * Cell.Width + Cx)] / 255.0;
        };
        const double Own = Cover(x, y);
        // Grows the glyph by one pixel. A pixel takes the strongest coverage among itself and its
        // eight neighbours, and diagonal neighbours count at 0.7, so corners come out softer.
        double Grown = Own;
        for (int32_t dy = -1; dy <= 1; ++dy)
          for (int32_t dx = -1; dx <= 1; ++dx)
            Grown = std::max(Grown, Cover(x + dx, y + dy) * ((dx != 0 && dy != 0) ? 0.7 : 1.0));
        if (Grown <= 0.0)
          continue;
        // The fill runs from Top at row 2 and above to Bottom at the baseline, row 10, and is
        // halfway at row 6.
        const TColour Fill = Mix(Top, Bottom, std::clamp((y - 2.0) / (Baseline - 2.0), 0.0, 1.0));
        // Own/Grown picks the colour. A fully covered pixel gets pure fill, and a pixel lit only
        // by a neighbour (Own 0) gets pure outline. Own 0.5 next to full coverage gets an even
        // mix.
        const TColour C = Mix(Outline, Fill, std::min(1.0, Own / Grown));
        // The pixel is placed at y+1 because row 0 holds the markers.
        Put(Left + x, y + 1, C, Grown);
      }
    Left += Cell.Width;
  }
  // Tells Cairo the pixel data was changed directly, before the picture is read back.
  cairo_surface_mark_dirty(Canvas.Surface);
  // Transparent pixels stay black: row 0 must have red 0 except at the markers.
  SaveWithMask(Canvas, DataFont, DataFontMask, {0, 0, 0});
}
