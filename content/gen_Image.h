// gen_Image: drawing surfaces of the generator and the ways a finished
// drawing becomes one of the game's pictures (opaque, colour-keyed, its own
// mask, or with a separate grey mask), plus contact sheets for people.
#pragma once

#include "content/gen_Palette.h"

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// An ARGB drawing surface, cleared to transparent, with its Cairo context.
struct TCanvas {
  cairo_surface_t* Surface = nullptr;
  cairo_t* Cr = nullptr;
  int32_t W = 0, H = 0;
  TCanvas(int32_t Width, int32_t Height);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;
};

void SetColour(cairo_t* Cr, TColour C, double Alpha = 1.0);
// A closed path through the points, in order, ready to fill or stroke.
void Polygon(cairo_t* Cr, std::initializer_list<std::pair<double, double>> Points);

// Where pictures go: Root/<data name>; an empty SheetFolder writes no sheets.
void SetOutputRoot(const std::filesystem::path& Root);
void SetSheetFolder(const std::filesystem::path& Folder);
const std::filesystem::path& OutputRoot();
// Data names written so far (sorted), for the generator's own completeness check.
std::vector<std::string> WrittenFiles();
// The first failure to write, or empty.
std::string WriteError();

// Opaque picture: the drawing flattened onto Background.
void SaveOpaque(const TCanvas& Canvas, const std::string& Name, TColour Background = {0, 0, 0});
// Colour-keyed sprite: pixels at least half covered keep their own colour,
// the rest become the key colour, so no edge blends toward the key.
void SaveKeyed(const TCanvas& Canvas, const std::string& Name);
// A picture that is its own mask: the drawing flattened onto black, so its
// blue channel is what the game takes for opacity.
void SaveOnBlack(const TCanvas& Canvas, const std::string& Name);
// Colour picture plus grey mask (alpha as R = G = B). Transparent pixels
// take the colour Fill so filtering at the edges blends toward it.
void SaveWithMask(const TCanvas& Canvas, const std::string& Name, const std::string& MaskName,
                  TColour Fill = {0, 0, 0});
// Only the grey mask of a drawing (for a mask shared by several pictures).
void SaveMaskOnly(const TCanvas& Canvas, const std::string& MaskName);
// A PNG outside the data tree (screens for the docs, the dialog's picture).
bool SavePng(const TCanvas& Canvas, const std::filesystem::path& Path);

// Contact sheet: frames of one group side by side, written as a PNG into the
// sheet folder when sheets are asked for.
struct TSheet {
  std::string Name;
  std::vector<cairo_surface_t*> Frames;
  explicit TSheet(std::string SheetName) : Name(std::move(SheetName)) {}
  ~TSheet();
  TSheet(const TSheet&) = delete;
  TSheet& operator=(const TSheet&) = delete;
};
void AddToSheet(TSheet& Sheet, const TCanvas& Canvas);
void WriteSheet(const TSheet& Sheet);
bool SheetsWanted();
