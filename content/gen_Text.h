// gen_Text: the real fonts the generator draws its letters with, found
// through fontconfig. fontconfig falls back silently to another family, so
// the family it returns is checked against the one asked for.
#pragma once

#include "content/gen_Palette.h"

#include <cairo.h>

#include <string>

// The font face of Family in Style ("Bold", "Regular" ...), or null with
// Error set when fontconfig gives another family or no file.
cairo_font_face_t* FindFontFace(const std::string& Family, const std::string& Style, std::string& Error);

// The two faces the pictures use, found once: a bold sans for everything the
// player must read, a blackletter for titles. Null until LoadFonts succeeded.
bool LoadFonts(std::string& Error);
cairo_font_face_t* SansFace();
// Lets go of the faces and of Cairo's and fontconfig's caches (the next
// LoadFonts finds them again).
void ReleaseFonts();
cairo_font_face_t* TitleFace();

// Text centred on (CentreX, BaselineY) with a dark outline and a fill.
void DrawOutlinedText(cairo_t* Cr, cairo_font_face_t* Face, double Size, const std::string& Text, double CentreX,
                      double BaselineY, TColour Fill, TColour Outline, double OutlineWidth);
