/*
 * Finds two cairo font faces through fontconfig, keeps them in file-level pointers and draws
 * centred text with an optional outline. LoadFonts must succeed before SansFace or TitleFace
 * return non-null, and repeated calls keep faces already found. ReleaseFonts destroys both faces
 * and then resets cairo's and fontconfig's static data, so it belongs after all drawing.
 */
#include "content/gen_Text.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

namespace {
cairo_font_face_t* Sans = nullptr;
cairo_font_face_t* Title = nullptr;
} // namespace

cairo_font_face_t* FindFontFace(const std::string& Family, const std::string& Style, std::string& Error) {
  FcPattern* Want = FcPatternCreate();
  FcPatternAddString(Want, FC_FAMILY, reinterpret_cast<const FcChar8*>(Family.c_str()));
  if (!Style.empty())
    FcPatternAddString(Want, FC_STYLE, reinterpret_cast<const FcChar8*>(Style.c_str()));
  FcConfigSubstitute(nullptr, Want, FcMatchPattern);
  FcDefaultSubstitute(Want);
  FcResult Result = FcResultNoMatch;
  FcPattern* Got = FcFontMatch(nullptr, Want, &Result);
  FcPatternDestroy(Want);
  if (!Got) {
    Error = "fontconfig found no font for \"" + Family + "\"";
    return nullptr;
  }
  FcChar8* GotFamily = nullptr;
  FcChar8* GotFile = nullptr;
  FcPatternGetString(Got, FC_FAMILY, 0, &GotFamily);
  FcPatternGetString(Got, FC_FILE, 0, &GotFile);
  const std::string Name = GotFamily ? reinterpret_cast<const char*>(GotFamily) : "";
  // FcFontMatch returns a nearest substitute rather than failing, so a different family name means
  // the requested font is not installed.
  if (Name != Family || !GotFile) {
    Error = "asked fontconfig for \"" + Family + "\" and got \"" + Name + "\"";
    FcPatternDestroy(Got);
    return nullptr;
  }
  if (!Style.empty()) {
    FcChar8* GotStyle = nullptr;
    FcPatternGetString(Got, FC_STYLE, 0, &GotStyle);
    const std::string StyleName = GotStyle ? reinterpret_cast<const char*>(GotStyle) : "";
    if (StyleName != Style) {
      Error = "asked fontconfig for \"" + Family + " " + Style + "\" and got style \"" + StyleName + "\"";
      FcPatternDestroy(Got);
      return nullptr;
    }
  }
  cairo_font_face_t* Face = cairo_ft_font_face_create_for_pattern(Got);
  FcPatternDestroy(Got);
  return Face;
}

bool LoadFonts(std::string& Error) {
  if (!Sans)
    Sans = FindFontFace("DejaVu Sans", "Bold", Error);
  // Title is only looked up once Sans exists, so Error holds the first failure.
  if (!Title && Sans)
    Title = FindFontFace("Blankenburg_UNZ1A", "", Error);
  return Sans && Title;
}

cairo_font_face_t* SansFace() { return Sans; }

void ReleaseFonts() {
  for (cairo_font_face_t** Face : {&Sans, &Title}) {
    if (*Face)
      cairo_font_face_destroy(*Face);
    *Face = nullptr;
  }
  // These reset process-wide state, so no font lookup or text drawing should follow.
  cairo_debug_reset_static_data();
  FcFini();
}
cairo_font_face_t* TitleFace() { return Title; }

void DrawOutlinedText(cairo_t* Cr, cairo_font_face_t* Face, double Size, const std::string& Text, double CentreX,
                      double BaselineY, TColour Fill, TColour Outline, double OutlineWidth) {
  cairo_save(Cr);
  cairo_set_font_face(Cr, Face);
  cairo_set_font_size(Cr, Size);
  cairo_text_extents_t Ext;
  cairo_text_extents(Cr, Text.c_str(), &Ext);
  // Centring uses the advance, not the ink width: text advancing 120 at CentreX 400 starts at 280.
  cairo_move_to(Cr, CentreX - Ext.x_advance / 2.0, BaselineY);
  cairo_text_path(Cr, Text.c_str());
  if (OutlineWidth > 0) {
    cairo_set_source_rgb(Cr, Outline.R, Outline.G, Outline.B);
    // The stroke straddles the glyph edge, so doubling the width leaves OutlineWidth showing
    // outside once the later fill covers the inner half.
    cairo_set_line_width(Cr, OutlineWidth * 2.0);
    cairo_set_line_join(Cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke_preserve(Cr);
  }
  cairo_set_source_rgb(Cr, Fill.R, Fill.G, Fill.B);
  cairo_fill(Cr);
  cairo_restore(Cr);
}
