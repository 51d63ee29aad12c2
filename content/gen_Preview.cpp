/*
 * Rebuilds the game's screens from the generated BMPs, turning each into a premultiplied cairo
 * surface under one of the game's alpha rules and compositing 800 x 600 PNGs. Load is the one
 * entry for pictures and caches a surface per name, mask and rule, which Draw, Sprite and Text
 * share. WritePreviews sets Root first, runs every scene, then frees the cache; play scenes use
 * fixed seeds, so each preview is the same on every run.
 */
#include "content/gen_Preview.h"

#include "content/gen_Image.h"
#include "content/gen_Random.h"
#include "game/unt_DataFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int32_t Sw = 800, Sh = 600;
constexpr double Pi = 3.14159265358979323846;

std::filesystem::path Root;

struct TPic {
  int32_t W = 0, H = 0;
  std::vector<uint8_t> BGR;
  cairo_surface_t* Surface = nullptr;
};

// A std::map keeps each element's address across later inserts, so references returned by Load and
// the font's Pic pointer stay usable until WritePreviews clears it.
std::map<std::string, TPic> Cache;

uint32_t LE(const std::string& B, size_t At, int32_t N) {
  uint32_t V = 0;
  for (int32_t i = 0; i < N; ++i)
    V |= static_cast<uint32_t>(static_cast<uint8_t>(B[At + static_cast<size_t>(i)])) << (8 * i);
  return V;
}

// Reads the generator's own 24-bit BMPs (bottom-up, rows padded to 4 bytes).
TPic ReadBmp(const std::string& Name) {
  TPic P;
  std::ifstream F(Root / Name, std::ios::binary);
  const std::string B((std::istreambuf_iterator<char>(F)), std::istreambuf_iterator<char>());
  // A short, missing or non-BMP file, or one not 24 bits per pixel, gives a picture with W = 0,
  // which Draw and Sprite skip.
  if (B.size() < 54 || B[0] != 'B' || B[1] != 'M' || LE(B, 28, 2) != 24)
    return P;
  P.W = static_cast<int32_t>(LE(B, 18, 4));
  P.H = static_cast<int32_t>(LE(B, 22, 4));
  // Offsets 10, 18 and 22 hold the pixel data start, width and height; rows are padded to 4-byte
  // words, so a width of 5 takes 15 bytes rounded to 16.
  const size_t Off = LE(B, 10, 4), Stride = (static_cast<size_t>(P.W) * 3 + 3) & ~size_t{3};
  if (Off + Stride * static_cast<size_t>(P.H) > B.size())
    return {};
  P.BGR.resize(static_cast<size_t>(P.W) * static_cast<size_t>(P.H) * 3);
  // File row H - 1 - y goes to row y, so BGR is stored top row first and BGR[0..2] is the top-left
  // pixel.
  for (int32_t y = 0; y < P.H; ++y)
    std::memcpy(&P.BGR[static_cast<size_t>(y) * static_cast<size_t>(P.W) * 3],
                &B[Off + static_cast<size_t>(P.H - 1 - y) * Stride], static_cast<size_t>(P.W) * 3);
  return P;
}

// Loads a picture with the game's rules: alpha from the mask's first byte,
// then the colour key (pixels within 3 of the top-left colour vanish);
// Colour replaces the colour when set (halo, death mask, mist).
const TPic& Load(const std::string& Name, const std::string& Mask, bool Key, const TColour* Colour = nullptr) {
  // The cache key joins name and mask with one flag for keying and one for a replacement colour.
  const std::string Id = Name + "|" + Mask + (Key ? "|k" : "") + (Colour ? "|c" : "");
  auto It = Cache.find(Id);
  if (It != Cache.end())
    return It->second;
  TPic P = ReadBmp(Name);
  const TPic M = Mask.empty() ? TPic{} : ReadBmp(Mask);
  P.Surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(P.W, 1), std::max(P.H, 1));
  cairo_surface_flush(P.Surface);
  unsigned char* Data = cairo_image_surface_get_data(P.Surface);
  const int32_t Stride = cairo_image_surface_get_stride(P.Surface);
  for (int32_t y = 0; y < P.H; ++y)
    for (int32_t x = 0; x < P.W; ++x) {
      const size_t o = (static_cast<size_t>(y) * static_cast<size_t>(P.W) + static_cast<size_t>(x)) * 3;
      uint32_t B = P.BGR[o], G = P.BGR[o + 1], R = P.BGR[o + 2];
      // Alpha is the mask's first byte, its blue channel, taken only when the mask has the
      // picture's size; otherwise the pixel is opaque.
      uint32_t A = M.W == P.W && M.H == P.H ? M.BGR[o] : 255;
      if (Key) {
        // Keying overrides any mask alpha: a pixel differing from the top-left pixel by under 4 in
        // all three channels becomes clear.
        const bool Near = std::abs(static_cast<int32_t>(B) - P.BGR[0]) < 4 &&
                          std::abs(static_cast<int32_t>(G) - P.BGR[1]) < 4 &&
                          std::abs(static_cast<int32_t>(R) - P.BGR[2]) < 4;
        A = Near ? 0 : 255;
      }
      if (Colour) {
        R = static_cast<uint32_t>(Colour->R * 255);
        G = static_cast<uint32_t>(Colour->G * 255);
        B = static_cast<uint32_t>(Colour->B * 255);
      }
      // Cairo's ARGB32 is premultiplied and native-endian, so channels are scaled by A / 255 and
      // the packed word copied whole: A = 128 turns R = 200 into 100.
      const uint32_t V = (A << 24) | ((R * A / 255) << 16) | ((G * A / 255) << 8) | (B * A / 255);
      std::memcpy(Data + y * Stride + x * 4, &V, 4);
    }
  cairo_surface_mark_dirty(P.Surface);
  return Cache.emplace(Id, std::move(P)).first->second;
}

const TPic& Keyed(const std::string& Name) { return Load(Name, "", true); }
const TPic& Opaque(const std::string& Name) { return Load(Name, "", false); }
const TPic& SelfMasked(const std::string& Name) { return Load(Name, Name, false); }

// DrawImage: a rectangle in screen fractions.
void Draw(cairo_t* Cr, const TPic& P, double X, double Y, double W, double H, double Alpha = 1.0) {
  if (P.W == 0)
    return;
  cairo_save(Cr);
  cairo_translate(Cr, X * Sw, Y * Sh);
  // X and Y are the top-left corner measured down from the screen's top, and the whole picture is
  // stretched to W by H screen fractions whatever its own size.
  cairo_scale(Cr, W * Sw / P.W, H * Sh / P.H);
  cairo_set_source_surface(Cr, P.Surface, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(Cr), CAIRO_FILTER_BILINEAR);
  cairo_paint_with_alpha(Cr, Alpha);
  cairo_restore(Cr);
}

void FullScreen(cairo_t* Cr, const TPic& P) { Draw(Cr, P, 0, -0.01, 1.0, 1.01); }

// DrawSprite: centre (X, Y up from the bottom), size in screen widths,
// turned clockwise by Angle.
void Sprite(cairo_t* Cr, const TPic& P, double X, double Y, double Size, double Angle, double Alpha = 1.0) {
  if (P.W == 0)
    return;
  cairo_save(Cr);
  // Sprite's Y counts up from the bottom, so it is flipped to a row; the source is offset by half
  // the picture so its centre lands on the point.
  cairo_translate(Cr, X * Sw, (1 - Y) * Sh);
  cairo_rotate(Cr, Angle);
  const double Px = Size * Sw;
  // Both axes scale to Size screen widths, so every sprite is square on screen: Size 0.066 gives
  // 52.8 x 52.8 pixels.
  cairo_scale(Cr, Px / P.W, Px / P.H);
  cairo_set_source_surface(Cr, P.Surface, -P.W / 2.0, -P.H / 2.0);
  cairo_pattern_set_filter(cairo_get_source(Cr), CAIRO_FILTER_BILINEAR);
  cairo_paint_with_alpha(Cr, Alpha);
  cairo_restore(Cr);
}

// The bitmap font, cut by its marker row as the game cuts it.
struct TFontCut {
  std::vector<std::pair<int32_t, int32_t>> Glyphs; // start column, width
  const TPic* Pic = nullptr;
};

TFontCut CutFont() {
  TFontCut F;
  F.Pic = &Load(DataFont, DataFontMask, false);
  const TPic& P = *F.Pic;
  // The font's top row marks glyphs: a glyph starts at column 1 or at a column whose top-row red
  // byte is non-zero and runs to the next such column; at most 93 are cut, for characters 32
  // upward.
  int32_t Start = 1;
  while (static_cast<int32_t>(F.Glyphs.size()) < 93 && Start < P.W) {
    int32_t End = Start + 1;
    while (End < P.W && P.BGR[static_cast<size_t>(End) * 3 + 2] == 0)
      ++End;
    F.Glyphs.push_back({Start, End - Start});
    Start = End;
  }
  return F;
}

void Text(cairo_t* Cr, const TFontCut& F, const std::string& S, double X, double Y) {
  const int32_t H = F.Pic->H - 1;
  for (char Ch : S) {
    const int32_t i = static_cast<unsigned char>(Ch) - 32;
    if (i < 0 || i >= static_cast<int32_t>(F.Glyphs.size()))
      continue;
    const auto [Start, Width] = F.Glyphs[static_cast<size_t>(i)];
    cairo_save(Cr);
    // Font pixels are laid out for a 320 x 240 screen, so each scales by 2.5 onto 800 x 600; the
    // clip keeps neighbouring glyphs out, and the source shift of one row hides the marker row.
    cairo_rectangle(Cr, X * Sw, Y * Sh, Width / 320.0 * Sw, H / 240.0 * Sh);
    cairo_clip(Cr);
    cairo_translate(Cr, X * Sw, Y * Sh);
    cairo_scale(Cr, Sw / 320.0, Sh / 240.0);
    cairo_set_source_surface(Cr, F.Pic->Surface, -Start, -1);
    cairo_pattern_set_filter(cairo_get_source(Cr), CAIRO_FILTER_BILINEAR);
    cairo_paint(Cr);
    cairo_restore(Cr);
    // Each glyph advances by its width plus a tenth; characters outside the cut range are skipped
    // without moving X.
    X += Width / 320.0 * 1.1;
  }
}

void TextCentred(cairo_t* Cr, const TFontCut& F, const std::string& S, double Cx, double Y) {
  double Sum = 0;
  for (char Ch : S) {
    const int32_t i = static_cast<unsigned char>(Ch) - 32;
    if (i >= 0 && i < static_cast<int32_t>(F.Glyphs.size()))
      Sum += F.Glyphs[static_cast<size_t>(i)].second / 320.0;
  }
  Text(Cr, F, S, Cx - Sum / 2, Y);
}

// 0.04 x 0.0533 of the screen is 32 x 32 pixels; the alpha comes from the cursor's own alpha file.
void Cursor(cairo_t* Cr, double X, double Y) { Draw(Cr, Load(DataCursor, DataCursorAlpha, false), X, Y, 0.04, 0.0533333); }

std::string EnemyFrame(int32_t Kind, TEnemyGroup Group, int32_t Index) {
  return FrameFileName(EnemyMedia[static_cast<size_t>(Kind)].Groups[static_cast<size_t>(Group)], Index);
}
const TPic& EnemyPic(int32_t Kind, TEnemyGroup Group, int32_t Index) {
  const std::string Name = EnemyFrame(Kind, Group, Index);
  return EnemyMedia[static_cast<size_t>(Kind)].Mask == mrSelf ? SelfMasked(Name) : Keyed(Name);
}

double EnemySize(int32_t Kind) { return Kind == 0 ? 0.06 : Kind == 1 ? 0.03 : 0.08; }

void Save(cairo_surface_t* S, const std::filesystem::path& Path) {
  std::error_code Ec;
  std::filesystem::create_directories(Path.parent_path(), Ec);
  cairo_surface_write_to_png(S, Path.c_str());
}

struct TScreen {
  cairo_surface_t* S;
  cairo_t* Cr;
  // Owns one black 800 x 600 surface and its context, released at the end of the scope, so each
  // screen is saved inside its own block.
  TScreen() {
    S = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Sw, Sh);
    Cr = cairo_create(S);
    cairo_set_source_rgb(Cr, 0, 0, 0);
    cairo_paint(Cr);
  }
  ~TScreen() {
    cairo_destroy(Cr);
    cairo_surface_destroy(S);
  }
};

void Hud(cairo_t* Cr, const TFontCut& F, double Health, int32_t Score, int32_t Weapon) {
  Draw(Cr, Opaque(DataHealthBar), 0.01, 0.01, 0.3, 0.0461400002);
  // M is the width of lost health, up to 0.2925 of the screen at zero; the dark strip is
  // right-aligned in the bar, so at Health 0.64 it spans about 0.202 to 0.307 across.
  const double M = (1 - Health) * 0.29246153846153846;
  Draw(Cr, Opaque(DataHealthMinus), 0.01 + 0.003 + 0.3 - M - 0.0057692307692307692,
       0.01 + 0.0057692307692307692 - 0.001, M, 0.0403707698);
  Text(Cr, F, "SCORE:" + std::to_string(Score), 0.51, 0.02);
  Draw(Cr, Keyed(BulletMedia[static_cast<size_t>(Weapon)].Icon), 0.01, 0.85, 0.2, 0.2);
}

void PlayScene(const std::filesystem::path& Out, int32_t Place, bool Mist, uint32_t Seed) {
  const TFontCut F = CutFont();
  TScreen Sc;
  cairo_t* Cr = Sc.Cr;
  Draw(Cr, Opaque(LevelBackgroundFile(LevelPlaces[static_cast<size_t>(Place)])), 0, -0.01, 1.0, 1.02);
  TRng Rng{Seed};
  const double Px = 0.5, Py = 0.45;
  // Ground: fading splashes and corpses.
  for (int32_t s = 0; s < 6; ++s)
    Sprite(Cr, Keyed(FrameFileName(ExplosionMedia[s % 2 ? 1 : 4].Frames, 3)), Uniform(Rng, 0.15, 0.85),
           Uniform(Rng, 0.15, 0.85), 0.04, Uniform(Rng, 0, 6.28), 0.8);
  for (int32_t k : {0, 2, 5}) {
    const TEnemyMedia& M = EnemyMedia[static_cast<size_t>(k)];
    Sprite(Cr, EnemyPic(k, egDeath, M.Groups[egDeath].Count - 1), Uniform(Rng, 0.15, 0.85), Uniform(Rng, 0.15, 0.85),
           EnemySize(k), Uniform(Rng, 0, 6.28), 0.7);
  }
  // Bullets flying out of the player toward the top right.
  const double Aim = 0.7;
  // Angles turn clockwise from up, so heading A steps sin A across and cos A up; the vertical step
  // is scaled by 4/3 because a height fraction is 600 pixels against 800, keeping spacing even in
  // pixels.
  for (int32_t b = 0; b < 5; ++b)
    Sprite(Cr, Keyed(BulletMedia[0].Frames[0]), Px + std::sin(Aim) * (0.06 + b * 0.05),
           Py + std::cos(Aim) * (0.06 + b * 0.05) * 4 / 3, 0.03, Aim);
  Sprite(Cr, SelfMasked(BulletMedia[2].Frames[0]), 0.3, 0.6, 0.05, 2.0);
  Sprite(Cr, Keyed(BulletMedia[1].Frames[0]), 0.62, 0.3, 0.03, 0);
  // The player: legs then body.
  Sprite(Cr, Keyed(FrameFileName(PlayerLegsRun, 6)), Px, Py, 0.066, 0.3);
  Sprite(Cr, Keyed(FrameFileName(PlayerBodyRun, 3)), Px, Py, 0.066, Aim);
  // A crowd of every kind walking in, and a boss.
  for (int32_t k = 0; k < EnemyMediaCount; ++k) {
    const TEnemyMedia& M = EnemyMedia[static_cast<size_t>(k)];
    for (int32_t n = 0; n < (k == 1 ? 4 : 2); ++n) {
      // Enemies stand 0.2 to 0.42 from the player in a random direction, kind 1 four times and
      // every other kind twice.
      const double A = Uniform(Rng, 0, 2 * Pi), D = Uniform(Rng, 0.2, 0.42);
      const double X = Px + std::sin(A) * D, Y = Py + std::cos(A) * D;
      // atan2 of the offset back to the player gives the clockwise-from-up heading that faces each
      // enemy toward the player.
      const double Heading = std::atan2(Px - X, Py - Y);
      TEnemyGroup G = egWalk;
      int32_t Index = RandomInt(Rng, M.Groups[egWalk].Count);
      // The second enemy of a kind shows an attack frame if the kind has any, else hit frame 2 if
      // it has hit frames, else a walk frame like the first.
      if (n == 1 && M.Groups[egAttack].Count > 0) {
        G = egAttack;
        Index = RandomInt(Rng, M.Groups[egAttack].Count);
      } else if (n == 1 && M.Groups[egHit].Count > 0) {
        G = egHit;
        Index = 2;
      }
      Sprite(Cr, EnemyPic(k, G, Index), X, Y, EnemySize(k), Heading);
    }
  }
  Sprite(Cr, EnemyPic(5, egWalk, 4), 0.86, 0.78, 0.16, std::atan2(Px - 0.86, Py - 0.78));
  Sprite(Cr, Keyed(BonusPictures[1]), 0.25, 0.3, 0.05, 0);
  Sprite(Cr, Keyed(BonusPictures[5]), 0.75, 0.2, 0.05, 0);
  for (int32_t e = 0; e < 3; ++e)
    Sprite(Cr, Keyed(FrameFileName(ExplosionMedia[6].Frames, 2 + e * 2)), Uniform(Rng, 0.3, 0.7),
           Uniform(Rng, 0.3, 0.7), 0.06, 0);
  Sprite(Cr, Keyed(FrameFileName(ExplosionMedia[0].Frames, 3)), 0.66, 0.62, 0.08, 0);
  if (Mist) {
    const TColour White{1, 1, 1};
    // Each mist layer is self-masked and painted white, and drawn twice one screen width apart so
    // the pair covers the screen.
    Draw(Cr, Load(DataMist[0], DataMist[0], false, &White), 0.3, 0, 1, 1, 0.8);
    Draw(Cr, Load(DataMist[0], DataMist[0], false, &White), -0.7, 0, 1, 1, 0.8);
    Draw(Cr, Load(DataMist[1], DataMist[1], false, &White), 0.6, 0, 1, 1, 0.6);
    Draw(Cr, Load(DataMist[1], DataMist[1], false, &White), -0.4, 0, 1, 1, 0.6);
  }
  Hud(Cr, F, 0.64, 12450, 0);
  // Draw measures Y from the top while the scene places things from the bottom, hence 1 - Y; the
  // cursor sits 0.3 across and 0.4 up along the aim.
  Cursor(Cr, Px + std::sin(Aim) * 0.3, 1 - (Py + std::cos(Aim) * 0.4));
  Save(Sc.S, Out);
}

void NukeScene(const std::filesystem::path& Out) {
  const TFontCut F = CutFont();
  TScreen Sc;
  cairo_t* Cr = Sc.Cr;
  Draw(Cr, Opaque(LevelBackgroundFile(LevelPlaces[3])), 0, -0.01, 1.0, 1.02);
  Sprite(Cr, Keyed(DataPlayerLegsStand), 0.5, 0.5, 0.066, 0);
  Sprite(Cr, Keyed(DataPlayerBodyStand), 0.5, 0.5, 0.066, 0);
  Sprite(Cr, SelfMasked(FrameFileName(ExplosionMedia[2].Frames, 5)), 0.5, 0.5, 0.8, 0);
  Sprite(Cr, Keyed(BulletMedia[5].Frames[0]), 0.62, 0.62, 0.03, 0.5);
  Sprite(Cr, Load(BulletMedia[3].Frames[0], BulletMedia[3].MaskFile, false), 0.38, 0.66, 0.05, -0.6);
  Sprite(Cr, Keyed(BulletMedia[4].Frames[0]), 0.42, 0.7, 0.02, -0.4);
  Hud(Cr, F, 0.3, 880, 5);
  Save(Sc.S, Out);
}

// Every kind at its drawn size on every place: the silhouette test.
void Lineup(const std::filesystem::path& Out) {
  const int32_t Rows = 5;
  // Two places per row, each a strip of 800 x 120, in a 1600 x 600 surface holding ten places.
  cairo_surface_t* S = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Sw * 2, Sh / 5 * Rows * 2 / 2);
  cairo_t* Cr = cairo_create(S);
  for (int32_t p = 0; p < LevelPlaceCount; ++p) {
    const double Ox = (p % 2) * Sw, Oy = (p / 2) * (Sh / 5.0);
    cairo_save(Cr);
    cairo_rectangle(Cr, Ox, Oy, Sw, Sh / 5.0);
    cairo_clip(Cr);
    // Shifting up by 0.4 of a screen brings the band from 0.4 to 0.6, where sprites at Y = 0.5
    // stand, into the strip.
    cairo_translate(Cr, Ox, Oy - Sh * 0.4);
    Draw(Cr, Opaque(LevelBackgroundFile(LevelPlaces[static_cast<size_t>(p)])), 0, -0.01, 1.0, 1.02);
    Sprite(Cr, Keyed(DataPlayerLegsStand), 0.05, 0.5, 0.066, 0);
    Sprite(Cr, Keyed(DataPlayerBodyStand), 0.05, 0.5, 0.066, 0);
    for (int32_t k = 0; k < EnemyMediaCount; ++k)
      Sprite(Cr, EnemyPic(k, egWalk, 3), 0.13 + k * 0.095, 0.5, EnemySize(k), 0);
    cairo_restore(Cr);
  }
  cairo_destroy(Cr);
  Save(S, Out);
  cairo_surface_destroy(S);
}

void Screens(const std::filesystem::path& Folder) {
  const TFontCut F = CutFont();
  {
    TScreen Sc;
    FullScreen(Sc.Cr, Opaque(DataTeam));
    Save(Sc.S, Folder / "screen-opening.png");
  }
  {
    TScreen Sc;
    FullScreen(Sc.Cr, Opaque(DataLoading));
    Save(Sc.S, Folder / "screen-loading.png");
  }
  {
    TScreen Sc;
    cairo_t* Cr = Sc.Cr;
    FullScreen(Cr, Opaque(DataMenu));
    Draw(Cr, Load(DataMenuStartSelected, DataMenuStartAlpha, false), 0.35, 0.5, 0.3, 0.0559006222);
    Draw(Cr, Load(DataMenuQuit, DataMenuQuitAlpha, false), 0.435, 0.6, 0.13, 0.0498630144);
    const double Mx = 0.5, My = 0.52;
    Cursor(Cr, Mx, My);
    const TColour Black{0, 0, 0};
    // The halo is drawn three screens wide, centred on the cursor, black with alpha from its blue
    // channel, at half strength.
    Draw(Cr, Load(DataHalo, DataHalo, false, &Black), Mx - 1.5, My - 1.5, 3, 3, 0.5);
    Save(Sc.S, Folder / "screen-title.png");
  }
  {
    TScreen Sc;
    cairo_t* Cr = Sc.Cr;
    FullScreen(Cr, Opaque(DataGameSelect));
    const char* Modes[] = {"ARCADE", "SURVIVAL", "TIME ATTACK"};
    for (int32_t i = 0; i < 3; ++i)
      TextCentred(Cr, F, Modes[i], 0.5, 0.4 + 0.12 * i);
    cairo_set_source_rgba(Cr, 1, 0, 0, 0.5);
    cairo_rectangle(Cr, 0, (0.393 + 0.12) * Sh, Sw, 0.05 * Sh);
    cairo_fill(Cr);
    Cursor(Cr, 0.6, 0.53);
    Save(Sc.S, Folder / "screen-mode.png");
  }
  {
    TScreen Sc;
    cairo_t* Cr = Sc.Cr;
    FullScreen(Cr, Opaque(DataLevelSelect));
    Draw(Cr, Opaque(LevelBackgroundFile(LevelPlaces[0])), 0.31, 0.3, 0.4, 0.4);
    TextCentred(Cr, F, "The Old Graveyard", 0.5, 0.8);
    Cursor(Cr, 0.8, 0.6);
    Save(Sc.S, Folder / "screen-level.png");
  }
  for (int32_t Online = 0; Online <= 1; ++Online) {
    TScreen Sc;
    cairo_t* Cr = Sc.Cr;
    FullScreen(Cr, Opaque(Online ? DataHiscoreOnline : DataHiscore));
    TextCentred(Cr, F, "ARCADE-The Old Graveyard", 0.5, 0.2);
    const char* Names[] = {"MORGANA", "ABEL", "VLAD99", "HEX", "BARNABY", "ODILE", "CROW", "NELL", "IGOR", "WREN"};
    for (int32_t i = 0; i < 10; ++i) {
      Text(Cr, F, Names[i], 0.2, 0.2 + 0.07 * (i + 1));
      Text(Cr, F, std::to_string(98000 - i * 7350), 0.7, 0.2 + 0.07 * (i + 1));
    }
    Cursor(Cr, 0.9, 0.9);
    Save(Sc.S, Folder / (Online ? "screen-scores-online.png" : "screen-scores.png"));
  }
  {
    TScreen Sc;
    cairo_t* Cr = Sc.Cr;
    FullScreen(Cr, Opaque(DataWriteName));
    TextCentred(Cr, F, "MORGANA", 0.5, 0.323);
    Cursor(Cr, 0.7, 0.8);
    Save(Sc.S, Folder / "screen-name.png");
  }
  {
    TScreen Sc;
    cairo_t* Cr = Sc.Cr;
    Draw(Cr, Opaque(LevelBackgroundFile(LevelPlaces[9])), 0, -0.01, 1.0, 1.02);
    const double S = 0.9;
    const TColour Black{0, 0, 0};
    Draw(Cr, Load(DataDeathMask, DataDeathMask, false, &Black), 0.5 - S / 2, 0.5 - S / 2, S, S);
    const TPic& B = Opaque(DataHealthMinus);
    (void)B;
    TextCentred(Cr, F, "PAUSED", 0.5, 0.5);
    Text(Cr, F, "SLOW MOTION 30", 0.6, 0.93);
    Save(Sc.S, Folder / "screen-death-iris.png");
  }
}

} // namespace

void WritePreviews(const std::filesystem::path& DataRoot, const std::filesystem::path& Folder) {
  // Root must be set before the first Load, since ReadBmp resolves every name against it.
  Root = DataRoot;
  Screens(Folder);
  PlayScene(Folder / "play-graveyard.png", 0, false, 5);
  PlayScene(Folder / "play-swamp-mist.png", 2, true, 9);
  PlayScene(Folder / "play-frozenpond.png", 8, false, 13);
  NukeScene(Folder / "play-crypt-nuke.png");
  Lineup(Folder / "lineup.png");
  // Cached surfaces are destroyed and the cache emptied, so a later call reloads from disk instead
  // of reusing freed surfaces.
  for (auto& [Id, P] : Cache)
    cairo_surface_destroy(P.Surface);
  Cache.clear();
}
