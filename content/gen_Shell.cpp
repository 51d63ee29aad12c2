#include "content/gen_Shell.h"

#include "content/gen_Image.h"
#include "content/gen_Random.h"
#include "content/gen_Text.h"
#include "game/unt_DataFiles.h"

#include <cmath>
#include <string>

namespace {

constexpr int32_t ScreenW = MenuDesignWidth, ScreenH = MenuDesignHeight;
constexpr double Pi = 3.14159265358979323846;

// Full-screen pictures are drawn from 0.01 above the screen, 1.01 high: a
// screen height fraction Y lands on this picture row.
double RowOf(double Y) { return (Y + 0.01) / 1.01 * ScreenH; }
double ColOf(double X) { return X * ScreenW; }

// ---- Side-view scenery of the screens ------------------------------------------

void Sky(cairo_t* Cr, double Dim) {
  cairo_pattern_t* G = cairo_pattern_create_linear(0, 0, 0, ScreenH);
  const TColour Top = Scale(pal::NightDeep, Dim), Mid = Scale(pal::Night, Dim), Low = Scale(pal::Violet, Dim);
  cairo_pattern_add_color_stop_rgb(G, 0.0, Top.R, Top.G, Top.B);
  cairo_pattern_add_color_stop_rgb(G, 0.55, Mid.R, Mid.G, Mid.B);
  cairo_pattern_add_color_stop_rgb(G, 1.0, Low.R, Low.G, Low.B);
  cairo_set_source(Cr, G);
  cairo_paint(Cr);
  cairo_pattern_destroy(G);
}

void Stars(cairo_t* Cr, TRng& Rng, int32_t Count, double MaxY) {
  for (int32_t i = 0; i < Count; ++i) {
    const double X = Uniform(Rng, 0, ScreenW), Y = Uniform(Rng, 0, MaxY);
    const double R = Uniform(Rng) < 0.1 ? 1.6 : Uniform(Rng, 0.5, 1.1);
    SetColour(Cr, Mix(pal::Moon, pal::MoonGlow, Uniform(Rng)), Uniform(Rng, 0.35, 0.95));
    cairo_arc(Cr, X, Y, R, 0, 2 * Pi);
    cairo_fill(Cr);
  }
}

void Moon(cairo_t* Cr, double X, double Y, double R) {
  cairo_pattern_t* Glow = cairo_pattern_create_radial(X, Y, R * 0.8, X, Y, R * 4.0);
  cairo_pattern_add_color_stop_rgba(Glow, 0, pal::MoonGlow.R, pal::MoonGlow.G, pal::MoonGlow.B, 0.35);
  cairo_pattern_add_color_stop_rgba(Glow, 1, pal::MoonGlow.R, pal::MoonGlow.G, pal::MoonGlow.B, 0.0);
  cairo_set_source(Cr, Glow);
  cairo_paint(Cr);
  cairo_pattern_destroy(Glow);
  cairo_pattern_t* Disc = cairo_pattern_create_radial(X - R * 0.3, Y - R * 0.3, R * 0.1, X, Y, R);
  cairo_pattern_add_color_stop_rgb(Disc, 0, 1.0, 0.99, 0.93);
  cairo_pattern_add_color_stop_rgb(Disc, 1, pal::Moon.R * 0.85, pal::Moon.G * 0.85, pal::Moon.B * 0.8);
  cairo_set_source(Cr, Disc);
  cairo_arc(Cr, X, Y, R, 0, 2 * Pi);
  cairo_fill(Cr);
  // A few soft maria.
  SetColour(Cr, Hex(0xb9b49a), 0.35);
  cairo_arc(Cr, X + R * 0.25, Y - R * 0.1, R * 0.28, 0, 2 * Pi);
  cairo_fill(Cr);
  cairo_arc(Cr, X - R * 0.3, Y + R * 0.3, R * 0.18, 0, 2 * Pi);
  cairo_fill(Cr);
  cairo_arc(Cr, X + R * 0.05, Y + R * 0.45, R * 0.12, 0, 2 * Pi);
  cairo_fill(Cr);
}

void Branch(cairo_t* Cr, TRng& Rng, double X, double Y, double Angle, double Length, double Width, int32_t Depth) {
  const double Ex = X + std::sin(Angle) * Length, Ey = Y - std::cos(Angle) * Length;
  const double Mx = (X + Ex) / 2 + Uniform(Rng, -0.15, 0.15) * Length, My = (Y + Ey) / 2;
  cairo_set_line_width(Cr, Width);
  cairo_set_line_cap(Cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(Cr, X, Y);
  cairo_curve_to(Cr, Mx, My, Mx, My, Ex, Ey);
  cairo_stroke(Cr);
  if (Depth <= 0 || Width < 1.0)
    return;
  const int32_t Children = 2 + RandomInt(Rng, 2);
  for (int32_t c = 0; c < Children; ++c) {
    const double A = Angle + Uniform(Rng, -0.9, 0.9);
    Branch(Cr, Rng, Ex, Ey, A, Length * Uniform(Rng, 0.55, 0.8), Width * 0.6, Depth - 1);
  }
}

void DeadTree(cairo_t* Cr, TRng& Rng, double X, double GroundY, double Height, TColour C) {
  SetColour(Cr, C);
  Branch(Cr, Rng, X, GroundY + 4, Uniform(Rng, -0.12, 0.12), Height * 0.45, Height * 0.07, 4);
}

void Gravestone(cairo_t* Cr, double X, double GroundY, double W, double H, int32_t Shape, double Tilt, TColour C) {
  cairo_save(Cr);
  cairo_translate(Cr, X, GroundY);
  cairo_rotate(Cr, Tilt);
  SetColour(Cr, C);
  if (Shape == 0) { // rounded top
    cairo_move_to(Cr, -W / 2, 4);
    cairo_line_to(Cr, -W / 2, -H + W / 2);
    cairo_arc(Cr, 0, -H + W / 2, W / 2, Pi, 2 * Pi);
    cairo_line_to(Cr, W / 2, 4);
    cairo_close_path(Cr);
    cairo_fill(Cr);
  } else if (Shape == 1) { // cross
    cairo_rectangle(Cr, -W * 0.15, -H, W * 0.3, H + 4);
    cairo_rectangle(Cr, -W / 2, -H * 0.72, W, W * 0.3);
    cairo_fill(Cr);
  } else { // slab with pointed top
    Polygon(Cr, {{-W / 2, 4}, {-W / 2, -H * 0.8}, {0, -H}, {W / 2, -H * 0.8}, {W / 2, 4}});
    cairo_fill(Cr);
  }
  cairo_restore(Cr);
}

// A lit jack-o'-lantern seen from the side.
void Lantern(cairo_t* Cr, double X, double Y, double R) {
  cairo_pattern_t* Glow = cairo_pattern_create_radial(X, Y, R * 0.5, X, Y, R * 3.5);
  cairo_pattern_add_color_stop_rgba(Glow, 0, pal::Amber.R, pal::Amber.G, pal::Amber.B, 0.35);
  cairo_pattern_add_color_stop_rgba(Glow, 1, pal::Amber.R, pal::Amber.G, pal::Amber.B, 0.0);
  cairo_set_source(Cr, Glow);
  cairo_arc(Cr, X, Y, R * 3.5, 0, 2 * Pi);
  cairo_fill(Cr);
  for (int32_t Lobe = -2; Lobe <= 2; ++Lobe) {
    const double Lx = X + Lobe * R * 0.32;
    cairo_save(Cr);
    cairo_translate(Cr, Lx, Y);
    cairo_scale(Cr, R * (0.62 - std::abs(Lobe) * 0.05), R * 0.82);
    cairo_arc(Cr, 0, 0, 1, 0, 2 * Pi);
    cairo_restore(Cr);
    SetColour(Cr, std::abs(Lobe) == 2 ? pal::PumpkinDark : Lobe == 0 ? pal::Orange : Mix(pal::Orange, pal::Ember, 0.4));
    cairo_fill(Cr);
  }
  SetColour(Cr, pal::Stem);
  cairo_rectangle(Cr, X - R * 0.1, Y - R * 1.05, R * 0.2, R * 0.3);
  cairo_fill(Cr);
  // Carved face, lit from inside.
  SetColour(Cr, pal::Flame);
  for (int32_t Side = -1; Side <= 1; Side += 2) {
    cairo_move_to(Cr, X + Side * R * 0.45, Y - R * 0.1);
    cairo_line_to(Cr, X + Side * R * 0.15, Y - R * 0.1);
    cairo_line_to(Cr, X + Side * R * 0.3, Y - R * 0.42);
    cairo_close_path(Cr);
    cairo_fill(Cr);
  }
  cairo_move_to(Cr, X - R * 0.55, Y + R * 0.15);
  for (int32_t t = 0; t <= 6; ++t)
    cairo_line_to(Cr, X - R * 0.55 + t * R * 0.183, Y + R * ((t % 2) ? 0.3 : 0.15));
  cairo_curve_to(Cr, X + R * 0.4, Y + R * 0.6, X - R * 0.4, Y + R * 0.6, X - R * 0.55, Y + R * 0.15);
  cairo_fill(Cr);
}

void Bat(cairo_t* Cr, double X, double Y, double S) {
  SetColour(Cr, pal::Ink);
  cairo_move_to(Cr, X, Y);
  cairo_curve_to(Cr, X - S * 0.3, Y - S * 0.4, X - S * 0.7, Y - S * 0.4, X - S, Y - S * 0.1);
  cairo_curve_to(Cr, X - S * 0.7, Y - S * 0.05, X - S * 0.6, Y + S * 0.1, X - S * 0.5, Y + S * 0.15);
  cairo_curve_to(Cr, X - S * 0.35, Y, X - S * 0.2, Y + S * 0.05, X, Y + S * 0.2);
  cairo_curve_to(Cr, X + S * 0.2, Y + S * 0.05, X + S * 0.35, Y, X + S * 0.5, Y + S * 0.15);
  cairo_curve_to(Cr, X + S * 0.6, Y + S * 0.1, X + S * 0.7, Y - S * 0.05, X + S, Y - S * 0.1);
  cairo_curve_to(Cr, X + S * 0.7, Y - S * 0.4, X + S * 0.3, Y - S * 0.4, X, Y);
  cairo_fill(Cr);
}

// Rolling hills with graves and dead trees along the bottom of a screen.
void Horizon(cairo_t* Cr, TRng& Rng, double Top, double Dim) {
  // Far hills.
  const TColour Far = Scale(Mix(pal::Night, pal::Violet, 0.5), Dim * 0.8);
  SetColour(Cr, Far);
  cairo_move_to(Cr, 0, ScreenH);
  for (int32_t x = 0; x <= ScreenW; x += 16)
    cairo_line_to(Cr, x, Top + 30 + 28 * std::sin(x * 0.006 + 1.3) + 12 * std::sin(x * 0.021));
  cairo_line_to(Cr, ScreenW, ScreenH);
  cairo_close_path(Cr);
  cairo_fill(Cr);
  for (int32_t t = 0; t < 5; ++t)
    DeadTree(Cr, Rng, Uniform(Rng, 0, ScreenW), Top + 40, Uniform(Rng, 60, 110), Far);
  // Near ground.
  const TColour Near = Scale(pal::Ink, 1.0);
  SetColour(Cr, Near);
  cairo_move_to(Cr, 0, ScreenH);
  for (int32_t x = 0; x <= ScreenW; x += 16)
    cairo_line_to(Cr, x, Top + 95 + 18 * std::sin(x * 0.009 + 0.4) + 8 * std::sin(x * 0.031));
  cairo_line_to(Cr, ScreenW, ScreenH);
  cairo_close_path(Cr);
  cairo_fill(Cr);
  for (int32_t g = 0; g < 9; ++g) {
    const double X = Uniform(Rng, 20, ScreenW - 20);
    const double Ground = Top + 100 + 18 * std::sin(X * 0.009 + 0.4);
    Gravestone(Cr, X, Ground, Uniform(Rng, 22, 38), Uniform(Rng, 36, 62), RandomInt(Rng, 3), Uniform(Rng, -0.15, 0.15),
               Near);
  }
  DeadTree(Cr, Rng, Uniform(Rng, 40, 160), Top + 110, 260, Near);
  DeadTree(Cr, Rng, Uniform(Rng, ScreenW - 160, ScreenW - 40), Top + 110, 230, Near);
}

void GroundMist(cairo_t* Cr, TRng& Rng, double Y, double Strength) {
  for (int32_t i = 0; i < 14; ++i) {
    const double X = Uniform(Rng, -100, ScreenW + 100), Yy = Y + Uniform(Rng, -30, 40);
    const double Rx = Uniform(Rng, 120, 260), Ry = Uniform(Rng, 18, 40);
    cairo_save(Cr);
    cairo_translate(Cr, X, Yy);
    cairo_scale(Cr, Rx, Ry);
    cairo_pattern_t* G = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
    cairo_pattern_add_color_stop_rgba(G, 0, pal::MoonGlow.R, pal::MoonGlow.G, pal::MoonGlow.B, 0.22 * Strength);
    cairo_pattern_add_color_stop_rgba(G, 1, pal::MoonGlow.R, pal::MoonGlow.G, pal::MoonGlow.B, 0.0);
    cairo_set_source(Cr, G);
    cairo_arc(Cr, 0, 0, 1, 0, 2 * Pi);
    cairo_fill(Cr);
    cairo_pattern_destroy(G);
    cairo_restore(Cr);
  }
}

void Backdrop(cairo_t* Cr, const std::string& Seed, double MoonX, double MoonY, double MoonR, double Dim) {
  TRng Rng = SeedRng(Seed);
  Sky(Cr, Dim);
  Stars(Cr, Rng, 220, ScreenH * 0.7);
  Moon(Cr, MoonX, MoonY, MoonR);
  Horizon(Cr, Rng, ScreenH * 0.68, Dim);
  GroundMist(Cr, Rng, ScreenH * 0.86, 1.0);
}

// A darkened panel with a thin amber rim, where the game writes its text.
void Panel(cairo_t* Cr, double X, double Y, double W, double H, double Alpha) {
  const double R = 18;
  cairo_new_sub_path(Cr);
  cairo_arc(Cr, X + W - R, Y + R, R, -Pi / 2, 0);
  cairo_arc(Cr, X + W - R, Y + H - R, R, 0, Pi / 2);
  cairo_arc(Cr, X + R, Y + H - R, R, Pi / 2, Pi);
  cairo_arc(Cr, X + R, Y + R, R, Pi, 1.5 * Pi);
  cairo_close_path(Cr);
  SetColour(Cr, pal::NightDeep, Alpha);
  cairo_fill_preserve(Cr);
  SetColour(Cr, pal::Ember, 0.8);
  cairo_set_line_width(Cr, 3);
  cairo_stroke(Cr);
}

// A blackletter title in amber with a dark rim and a warm glow behind it.
void Title(cairo_t* Cr, const std::string& Text, double CentreX, double Baseline, double Size) {
  cairo_save(Cr);
  cairo_set_font_face(Cr, TitleFace());
  cairo_set_font_size(Cr, Size);
  cairo_text_extents_t Ext;
  cairo_text_extents(Cr, Text.c_str(), &Ext);
  const double X = CentreX - Ext.x_advance / 2;
  // Glow: the outline stroked wide and faint, several times.
  for (int32_t k = 4; k >= 1; --k) {
    cairo_move_to(Cr, X, Baseline);
    cairo_text_path(Cr, Text.c_str());
    SetColour(Cr, pal::Orange, 0.07);
    cairo_set_line_width(Cr, Size * 0.06 * k);
    cairo_set_line_join(Cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(Cr);
  }
  cairo_move_to(Cr, X, Baseline);
  cairo_text_path(Cr, Text.c_str());
  SetColour(Cr, pal::Ink);
  cairo_set_line_width(Cr, Size * 0.05);
  cairo_stroke_preserve(Cr);
  cairo_pattern_t* G = cairo_pattern_create_linear(0, Baseline - Size * 0.75, 0, Baseline);
  cairo_pattern_add_color_stop_rgb(G, 0, pal::Flame.R, pal::Flame.G, pal::Flame.B);
  cairo_pattern_add_color_stop_rgb(G, 0.6, pal::Amber.R, pal::Amber.G, pal::Amber.B);
  cairo_pattern_add_color_stop_rgb(G, 1, pal::Ember.R, pal::Ember.G, pal::Ember.B);
  cairo_set_source(Cr, G);
  cairo_fill(Cr);
  cairo_pattern_destroy(G);
  cairo_restore(Cr);
}

void Label(cairo_t* Cr, const std::string& Text, double CentreX, double Baseline, double Size, TColour Fill) {
  DrawOutlinedText(Cr, SansFace(), Size, Text, CentreX, Baseline, Fill, pal::Ink, Size * 0.09);
}

// Text in the sans face with its left end (Align 0), centre (0.5) or right
// end (1) at X.
void LabelAt(cairo_t* Cr, const std::string& Text, double X, double Align, double Baseline, double Size,
             TColour Fill) {
  cairo_save(Cr);
  cairo_set_font_face(Cr, SansFace());
  cairo_set_font_size(Cr, Size);
  cairo_text_extents_t Ext;
  cairo_text_extents(Cr, Text.c_str(), &Ext);
  cairo_restore(Cr);
  Label(Cr, Text, X + (0.5 - Align) * Ext.x_advance, Baseline, Size, Fill);
}

// The controls as the title teaches them: what a control does in the
// middle, the keyboard's and mouse's way on its left, the pad's on its right.
struct TControlLine {
  const char* Keys;
  const char* Does;
  const char* Pad;
};
constexpr TControlLine Controls[] = {
    {"ARROWS / WASD", "WALK", "LEFT STICK / D-PAD"},
    {"MOUSE", "AIM", "RIGHT STICK"},
    {"LEFT BUTTON", "FIRE", "RT / RB"},
    {"RIGHT BUTTON", "NEXT WEAPON", "LB / Y"},
    {"SPACE", "PAUSE", "START"},
    {"ESCAPE", "GIVE UP", "BACK"},
    {"MOUSE + BUTTON", "MENUS", "LEFT STICK + A"},
    {"ALT+ENTER / F11", "FULL SCREEN", ""},
};
constexpr double ControlSize = 15; // near the level screen's hint, nine lines in the title's foot
constexpr double ControlStep = ControlSize * 1.45;

void ControlsTable(cairo_t* Cr, double Top) {
  constexpr int32_t Rows = static_cast<int32_t>(std::size(Controls)) + 1; // and the heading
  const double Width = ScreenW * 0.6, Left = (ScreenW - Width) / 2, Centre = ScreenW / 2.0;
  // The middle column is as wide as its longest word with a margin.
  const double Half = ScreenW * 0.09;
  Panel(Cr, Left, Top - ControlSize - 8, Width, Rows * ControlStep + 10, 0.55);
  LabelAt(Cr, "KEYBOARD & MOUSE", Centre - Half, 1, Top, ControlSize, pal::MoonGlow);
  LabelAt(Cr, "PAD", Centre + Half, 0, Top, ControlSize, pal::MoonGlow);
  for (int32_t I = 0; I + 1 < Rows; ++I) {
    const TControlLine& L = Controls[I];
    const double Baseline = Top + ControlStep * (I + 1);
    LabelAt(Cr, L.Keys, Centre - Half, 1, Baseline, ControlSize, pal::Amber);
    LabelAt(Cr, L.Does, Centre, 0.5, Baseline, ControlSize, pal::Text);
    LabelAt(Cr, L.Pad, Centre + Half, 0, Baseline, ControlSize, pal::Amber);
  }
}

// Cap height of the game font on a screen of this picture's height: its
// glyphs are 14 pixels on a 240-line screen, capitals about 9 of them.
constexpr double GameCapPixels = 9.0 / 240.0 * ScreenH;

// ---- The screens -----------------------------------------------------------------

void LoadingScreen() {
  TCanvas C(ScreenW, ScreenH);
  Backdrop(C.Cr, "loading", ScreenW * 0.78, ScreenH * 0.2, 70, 0.9);
  Title(C.Cr, "Wyrdhollow", ScreenW / 2.0, ScreenH * 0.42, 150);
  Lantern(C.Cr, ScreenW * 0.5 - 150, ScreenH * 0.58, 26);
  Label(C.Cr, "LOADING ...", ScreenW * 0.5 + 20, ScreenH * 0.6, 34, pal::Text);
  SaveOpaque(C, DataLoading);
}

void TeamScreen() {
  TCanvas C(ScreenW, ScreenH);
  Backdrop(C.Cr, "team", ScreenW * 0.5, ScreenH * 0.36, 150, 1.0);
  TRng Rng = SeedRng("team-bats");
  for (int32_t b = 0; b < 7; ++b)
    Bat(C.Cr, Uniform(Rng, ScreenW * 0.3, ScreenW * 0.7), Uniform(Rng, ScreenH * 0.15, ScreenH * 0.5),
        Uniform(Rng, 14, 30));
  Title(C.Cr, "Wyrdhollow", ScreenW / 2.0, ScreenH * 0.18, 130);
  Lantern(C.Cr, ScreenW * 0.07, ScreenH * 0.8, 34);
  Lantern(C.Cr, ScreenW * 0.94, ScreenH * 0.83, 26);
  Label(C.Cr, "A HALLOWEEN NIGHT OF THE RESTLESS DEAD", ScreenW / 2.0, ScreenH * 0.86, 26, pal::Text);
  Label(C.Cr, "made from source by the Wyrdhollow team", ScreenW / 2.0, ScreenH * 0.93, 20, pal::MoonGlow);
  SaveOpaque(C, DataTeam);
}

void TitleScreen() {
  TCanvas C(ScreenW, ScreenH);
  Backdrop(C.Cr, "title", ScreenW * 0.8, ScreenH * 0.16, 80, 1.0);
  Title(C.Cr, "Wyrdhollow", ScreenW / 2.0, ScreenH * 0.33, 170);
  Label(C.Cr, "SHOOT THE NIGHT AWAY", ScreenW / 2.0, ScreenH * 0.41, 24, pal::MoonGlow);
  // A stone slab behind the two buttons (Start 0.5..0.556, Quit 0.6..0.65).
  Panel(C.Cr, ColOf(0.31), RowOf(0.47), ColOf(0.38), RowOf(0.69) - RowOf(0.47), 0.6);
  Lantern(C.Cr, ColOf(0.25), RowOf(0.6), 30);
  Lantern(C.Cr, ColOf(0.75), RowOf(0.6), 30);
  ControlsTable(C.Cr, RowOf(0.725));
  SaveOpaque(C, DataMenu);
}

void ModeScreen() {
  TCanvas C(ScreenW, ScreenH);
  Backdrop(C.Cr, "mode", ScreenW * 0.15, ScreenH * 0.14, 60, 0.85);
  Title(C.Cr, "Choose your Night", ScreenW / 2.0, ScreenH * 0.2, 100);
  // Mode lines sit at 0.4, 0.52 and 0.64; the panel frames them all.
  Panel(C.Cr, ColOf(0.2), RowOf(0.36), ColOf(0.6), RowOf(0.72) - RowOf(0.36), 0.65);
  Label(C.Cr, "ARCADE  -  SURVIVAL  -  TIME ATTACK", ScreenW / 2.0, RowOf(0.8), 20, pal::BoneShade);
  Label(C.Cr, "Clear every level to open the other two", ScreenW / 2.0, RowOf(0.84), 18, pal::BoneShade);
  SaveOpaque(C, DataGameSelect);
}

void LevelScreen() {
  TCanvas C(ScreenW, ScreenH);
  Backdrop(C.Cr, "level", ScreenW * 0.88, ScreenH * 0.12, 55, 0.85);
  Title(C.Cr, "Choose your Ground", ScreenW / 2.0, ScreenH * 0.2, 96);
  // The preview lands at 0.31..0.71 across and 0.3..0.7 down.
  const double L = ColOf(0.31), T = RowOf(0.3), R = ColOf(0.71), B = RowOf(0.7);
  SetColour(C.Cr, pal::Ink);
  cairo_rectangle(C.Cr, L - 14, T - 14, R - L + 28, B - T + 28);
  cairo_fill(C.Cr);
  SetColour(C.Cr, pal::Ember);
  cairo_set_line_width(C.Cr, 4);
  cairo_rectangle(C.Cr, L - 8, T - 8, R - L + 16, B - T + 16);
  cairo_stroke(C.Cr);
  SetColour(C.Cr, pal::Amber, 0.6);
  cairo_set_line_width(C.Cr, 1.5);
  cairo_rectangle(C.Cr, L - 3, T - 3, R - L + 6, B - T + 6);
  cairo_stroke(C.Cr);
  // The level's name is written at 0.8, within 0.2..0.8 across. The arrows
  // and the hint are pictures of their own: the game shows the arrows only
  // when there is another level to go to.
  Panel(C.Cr, ColOf(0.18), RowOf(0.785), ColOf(0.64), RowOf(0.86) - RowOf(0.785), 0.7);
  SaveOpaque(C, DataLevelSelect);
}

// The level screen's arrow for one key: drawn pointing right, or mirrored.
void LevelArrow(bool Left) {
  TCanvas C(LevelArrowPixels, LevelArrowPixels);
  cairo_t* Cr = C.Cr;
  const double Side = Left ? -1 : 1, Cx = LevelArrowPixels / 2.0, Cy = LevelArrowPixels / 2.0;
  cairo_move_to(Cr, Cx + Side * 26, Cy);
  cairo_line_to(Cr, Cx - Side * 16, Cy - 28);
  cairo_line_to(Cr, Cx - Side * 16, Cy + 28);
  cairo_close_path(Cr);
  SetColour(Cr, pal::Ink);
  cairo_set_line_width(Cr, 6);
  cairo_set_line_join(Cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke_preserve(Cr);
  SetColour(Cr, pal::Amber);
  cairo_fill(Cr);
  SaveWithMask(C, Left ? DataLevelArrowLeft : DataLevelArrowRight,
               Left ? DataLevelArrowLeftAlpha : DataLevelArrowRightAlpha, pal::Ink);
}

// A line of the level screen's hint, centred in a strip as tall as the text.
void LevelHint(const std::string& Text, int32_t Width, const char* Name, const char* Mask) {
  TCanvas C(Width, LevelHintPixels);
  Label(C.Cr, Text, Width / 2.0, LevelHintPixels * 0.72, 18, pal::BoneShade);
  SaveWithMask(C, Name, Mask, pal::Ink);
}

// The wax seal of a verified entry: a blood-red blob with an uneven rim, a
// ring pressed into it and a bone-white tick, lit from the top left like the
// screens' other pieces. Made at twice the size the tables draw it.
void Seal() {
  constexpr int32_t Size = SealPixels * 2;
  TCanvas C(Size, Size);
  cairo_t* Cr = C.Cr;
  const double Cx = Size / 2.0, Cy = Size / 2.0;
  TRng Rng = SeedRng("seal");
  // The rim: a circle pushed in and out by lobes of poured wax.
  constexpr int32_t Steps = 96;
  double Bump[14];
  for (double& B : Bump)
    B = Uniform(Rng, 0.6, 1.4);
  for (int32_t I = 0; I <= Steps; ++I) {
    const double A = 2 * Pi * I / Steps;
    const double Lobe = std::cos(A * 14) * 0.5 + 0.5;
    const double R = Size * 0.43 - Size * 0.035 * Lobe * Bump[(I * 14 / Steps) % 14];
    if (I == 0)
      cairo_move_to(Cr, Cx + R * std::cos(A), Cy + R * std::sin(A));
    else
      cairo_line_to(Cr, Cx + R * std::cos(A), Cy + R * std::sin(A));
  }
  cairo_close_path(Cr);
  cairo_pattern_t* Wax = cairo_pattern_create_radial(Cx - Size * 0.12, Cy - Size * 0.14, Size * 0.04, Cx, Cy,
                                                     Size * 0.45);
  const TColour Lit = Mix(pal::Blood, pal::Ember, 0.35);
  cairo_pattern_add_color_stop_rgb(Wax, 0, Lit.R, Lit.G, Lit.B);
  cairo_pattern_add_color_stop_rgb(Wax, 0.7, pal::Blood.R, pal::Blood.G, pal::Blood.B);
  cairo_pattern_add_color_stop_rgb(Wax, 1, pal::BloodDark.R, pal::BloodDark.G, pal::BloodDark.B);
  cairo_set_source(Cr, Wax);
  cairo_fill_preserve(Cr);
  cairo_pattern_destroy(Wax);
  SetColour(Cr, pal::Ink);
  cairo_set_line_width(Cr, Size * 0.045);
  cairo_set_line_join(Cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(Cr);
  // The ring the stamp pressed: shadow on its upper left, light below.
  const double Ring = Size * 0.28;
  cairo_set_line_width(Cr, Size * 0.035);
  SetColour(Cr, pal::BloodDark);
  cairo_arc(Cr, Cx, Cy, Ring, Pi * 0.75, Pi * 1.75);
  cairo_stroke(Cr);
  SetColour(Cr, Mix(pal::Blood, pal::Amber, 0.45));
  cairo_arc(Cr, Cx, Cy, Ring, -Pi * 0.25, Pi * 0.75);
  cairo_stroke(Cr);
  // The tick, dark-rimmed so it reads at the size of a line of text.
  auto Tick = [&] {
    cairo_move_to(Cr, Cx - Size * 0.15, Cy + Size * 0.01);
    cairo_line_to(Cr, Cx - Size * 0.04, Cy + Size * 0.12);
    cairo_line_to(Cr, Cx + Size * 0.17, Cy - Size * 0.13);
  };
  cairo_set_line_cap(Cr, CAIRO_LINE_CAP_ROUND);
  Tick();
  SetColour(Cr, pal::Ink);
  cairo_set_line_width(Cr, Size * 0.13);
  cairo_stroke(Cr);
  Tick();
  SetColour(Cr, pal::Bone);
  cairo_set_line_width(Cr, Size * 0.07);
  cairo_stroke(Cr);
  // A glint on the wax.
  SetColour(Cr, pal::Flame, 0.55);
  cairo_arc(Cr, Cx - Size * 0.23, Cy - Size * 0.2, Size * 0.035, 0, 2 * Pi);
  cairo_fill(Cr);
  SaveWithMask(C, DataSeal, DataSealAlpha, pal::Ink);
}

void ScoreScreen(bool Online) {
  TCanvas C(ScreenW, ScreenH);
  Backdrop(C.Cr, Online ? "scores-online" : "scores", Online ? ScreenW * 0.12 : ScreenW * 0.9, ScreenH * 0.1, 50,
           0.75);
  Title(C.Cr, Online ? "Hall of the Far Brave" : "Hall of the Brave", ScreenW / 2.0, ScreenH * 0.135, 84);
  // Heading at 0.2, ten rows from 0.27 to 0.9 (top of each line).
  Panel(C.Cr, ColOf(0.08), RowOf(0.185), ColOf(0.84), RowOf(0.975) - RowOf(0.185), 0.72);
  SetColour(C.Cr, pal::Ember, 0.6);
  cairo_set_line_width(C.Cr, 2);
  cairo_move_to(C.Cr, ColOf(0.14), RowOf(0.262));
  cairo_line_to(C.Cr, ColOf(0.86), RowOf(0.262));
  cairo_stroke(C.Cr);
  for (int32_t i = 0; i < 10; ++i) {
    const double Top = 0.2 + 0.07 * (i + 1);
    const double Baseline = RowOf(Top) + GameCapPixels + 0.5 / 240.0 * ScreenH;
    if (i % 2 == 0) {
      SetColour(C.Cr, pal::NightBlue, 0.25);
      cairo_rectangle(C.Cr, ColOf(0.1), RowOf(Top - 0.008), ColOf(0.8), RowOf(Top + 0.055) - RowOf(Top - 0.008));
      cairo_fill(C.Cr);
    }
    Label(C.Cr, std::to_string(i + 1) + ".", ColOf(0.15), Baseline, GameCapPixels * 1.1 / 0.73,
          i < 3 ? pal::Amber : pal::BoneShade);
  }
  if (Online)
    Label(C.Cr, "SCORES FROM ACROSS THE WORLD", ScreenW / 2.0, RowOf(0.995) - 4, 16, pal::MoonGlow);
  SaveOpaque(C, Online ? DataHiscoreOnline : DataHiscore);
}

void NameScreen() {
  TCanvas C(ScreenW, ScreenH);
  Backdrop(C.Cr, "name", ScreenW * 0.82, ScreenH * 0.12, 60, 0.85);
  Title(C.Cr, "Carve your Name", ScreenW / 2.0, ScreenH * 0.15, 90);
  // A tombstone whose face holds the name, written at 0.323.
  const double Cx = ScreenW / 2.0, W = ColOf(0.5), Top = RowOf(0.2), Bottom = RowOf(0.7);
  cairo_t* Cr = C.Cr;
  cairo_move_to(Cr, Cx - W / 2, Bottom);
  cairo_line_to(Cr, Cx - W / 2, Top + W / 2);
  cairo_arc(Cr, Cx, Top + W / 2, W / 2, Pi, 2 * Pi);
  cairo_line_to(Cr, Cx + W / 2, Bottom);
  cairo_close_path(Cr);
  cairo_pattern_t* G = cairo_pattern_create_linear(Cx - W / 2, 0, Cx + W / 2, 0);
  cairo_pattern_add_color_stop_rgb(G, 0, pal::StoneDark.R, pal::StoneDark.G, pal::StoneDark.B);
  cairo_pattern_add_color_stop_rgb(G, 0.4, pal::Stone.R, pal::Stone.G, pal::Stone.B);
  cairo_pattern_add_color_stop_rgb(G, 1, pal::StoneDark.R * 0.8, pal::StoneDark.G * 0.8, pal::StoneDark.B * 0.8);
  cairo_set_source(Cr, G);
  cairo_fill_preserve(Cr);
  cairo_pattern_destroy(G);
  SetColour(Cr, pal::Ink);
  cairo_set_line_width(Cr, 5);
  cairo_stroke(Cr);
  // Moss and cracks.
  TRng Rng = SeedRng("name-stone");
  for (int32_t m = 0; m < 40; ++m) {
    SetColour(Cr, pal::RotDark, Uniform(Rng, 0.2, 0.5));
    cairo_arc(Cr, Cx + Uniform(Rng, -W / 2 + 10, W / 2 - 10), Bottom - Uniform(Rng, 0, 60), Uniform(Rng, 3, 10), 0,
              2 * Pi);
    cairo_fill(Cr);
  }
  Label(C.Cr, "R . I . P .", Cx, RowOf(0.27), 30, pal::StoneLight);
  // The carved slots for the name (written at 0.323) and the result just
  // made (at 0.423): the game's light letters need the dark behind them.
  SetColour(Cr, pal::Ink, 0.75);
  cairo_rectangle(Cr, Cx - W * 0.4, RowOf(0.305), W * 0.8, RowOf(0.395) - RowOf(0.305));
  cairo_fill(Cr);
  cairo_rectangle(Cr, Cx - W * 0.4, RowOf(0.41), W * 0.8, RowOf(0.475) - RowOf(0.41));
  cairo_fill(Cr);
  // Light letters with a dark rim, large enough to stay whole at 320 x 240.
  Label(C.Cr, "TYPE YOUR NAME", Cx, RowOf(0.55), 30, pal::Text);
  Label(C.Cr, "RETURN TO CARVE IT", Cx, RowOf(0.615), 26, pal::Text);
  cairo_rectangle(Cr, 0, 0, 0, 0);
  GroundMist(Cr, Rng, RowOf(0.72), 1.2);
  SaveOpaque(C, DataWriteName);
}

// ---- Title buttons ------------------------------------------------------------------

void Button(const std::string& Text, int32_t W, int32_t H, const char* Normal, const char* Selected,
            const char* Mask) {
  for (int32_t Lit = 0; Lit <= 1; ++Lit) {
    TCanvas C(W, H);
    cairo_t* Cr = C.Cr;
    const double R = H * 0.42, M = 3;
    cairo_new_sub_path(Cr);
    cairo_arc(Cr, W - M - R, H / 2.0, R, -Pi / 2, Pi / 2);
    cairo_arc(Cr, M + R, H / 2.0, R, Pi / 2, 1.5 * Pi);
    cairo_close_path(Cr);
    cairo_pattern_t* G = cairo_pattern_create_linear(0, 0, 0, H);
    const TColour A = Lit ? pal::Amber : pal::VioletLight, B = Lit ? pal::Ember : pal::Violet;
    cairo_pattern_add_color_stop_rgb(G, 0, A.R, A.G, A.B);
    cairo_pattern_add_color_stop_rgb(G, 1, B.R, B.G, B.B);
    cairo_set_source(Cr, G);
    cairo_fill_preserve(Cr);
    cairo_pattern_destroy(G);
    SetColour(Cr, Lit ? pal::Flame : pal::Ink);
    cairo_set_line_width(Cr, 4);
    cairo_stroke(Cr);
    const double Size = H * 0.62;
    DrawOutlinedText(Cr, SansFace(), Size, Text, W / 2.0, H / 2.0 + Size * 0.36, Lit ? pal::Ink : pal::Text,
                     Lit ? pal::Flame : pal::Ink, Lit ? 1.0 : Size * 0.08);
    if (Lit)
      SaveWithMask(C, Selected, "");
    else
      SaveWithMask(C, Normal, Mask);
  }
}

} // namespace

void GenerateScreens() {
  LoadingScreen();
  TeamScreen();
  TitleScreen();
  ModeScreen();
  LevelScreen();
  ScoreScreen(false);
  ScoreScreen(true);
  NameScreen();
  // Start: 0.3 x 0.0559 of the screen, Quit: 0.13 x 0.0499 (4:3 screen).
  Button("START", 512, 72, DataMenuStart, DataMenuStartSelected, DataMenuStartAlpha);
  Button("QUIT", 224, 64, DataMenuQuit, DataMenuQuitSelected, DataMenuQuitAlpha);
  LevelArrow(true);
  LevelArrow(false);
  LevelHint("ARROW KEYS: ANOTHER GROUND", LevelHintKeysPixels, DataLevelHintKeys, DataLevelHintKeysAlpha);
  LevelHint("CLICK: FIGHT", LevelHintClickPixels, DataLevelHintClick, DataLevelHintClickAlpha);
  Seal();
}

void GenerateHudPictures() {
  // Cursor: the aim point is the picture's top-left corner, so a claw-tipped
  // arrow points there.
  {
    TCanvas C(64, 64);
    cairo_t* Cr = C.Cr;
    Polygon(Cr, {{2, 2}, {52, 24}, {30, 30}, {44, 56}, {34, 61}, {22, 35}, {6, 50}});
    SetColour(Cr, pal::Ink);
    cairo_set_line_width(Cr, 5);
    cairo_set_line_join(Cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke_preserve(Cr);
    cairo_pattern_t* G = cairo_pattern_create_linear(0, 0, 50, 50);
    cairo_pattern_add_color_stop_rgb(G, 0, pal::Flame.R, pal::Flame.G, pal::Flame.B);
    cairo_pattern_add_color_stop_rgb(G, 1, pal::Orange.R, pal::Orange.G, pal::Orange.B);
    cairo_set_source(Cr, G);
    cairo_fill(Cr);
    cairo_pattern_destroy(G);
    SaveWithMask(C, DataCursor, DataCursorAlpha, pal::Ink);
  }
  // Crosshair: the round's cursor, its centre on the aim point; a broken
  // ring, so the hero and the enemies stay visible through it.
  {
    TCanvas C(64, 64);
    cairo_t* Cr = C.Cr;
    auto Shape = [Cr] {
      for (int32_t Q = 0; Q < 4; ++Q) {
        const double A = Q * Pi / 2;
        cairo_new_sub_path(Cr);
        cairo_arc(Cr, 32, 32, 20, A + 0.3, A + Pi / 2 - 0.3);
        cairo_move_to(Cr, 32 + 12 * std::cos(A), 32 + 12 * std::sin(A));
        cairo_line_to(Cr, 32 + 29 * std::cos(A), 32 + 29 * std::sin(A));
      }
    };
    cairo_set_line_cap(Cr, CAIRO_LINE_CAP_ROUND);
    Shape();
    SetColour(Cr, pal::Ink);
    cairo_set_line_width(Cr, 8);
    cairo_stroke(Cr);
    Shape();
    SetColour(Cr, pal::Flame);
    cairo_set_line_width(Cr, 3.5);
    cairo_stroke(Cr);
    cairo_arc(Cr, 32, 32, 3, 0, 2 * Pi);
    SetColour(Cr, pal::Flame);
    cairo_fill_preserve(Cr);
    SetColour(Cr, pal::Ink);
    cairo_set_line_width(Cr, 1.5);
    cairo_stroke(Cr);
    SaveWithMask(C, DataCrosshair, DataCrosshairAlpha, pal::Ink);
  }
  // Halo: only its blue channel counts (the game blackens the colour): clear
  // around the centre, dark outwards. Drawn three screens wide, so the clear
  // core is about a third of a screen across.
  {
    TCanvas C(256, 256);
    cairo_pattern_t* G = cairo_pattern_create_radial(128, 128, 0, 128, 128, 128);
    cairo_pattern_add_color_stop_rgb(G, 0.0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgb(G, 0.05, 0, 0, 0);
    cairo_pattern_add_color_stop_rgb(G, 0.16, 0.55, 0.55, 0.55);
    cairo_pattern_add_color_stop_rgb(G, 0.35, 0.9, 0.9, 0.9);
    cairo_pattern_add_color_stop_rgb(G, 0.6, 1, 1, 1);
    cairo_set_source(C.Cr, G);
    cairo_paint(C.Cr);
    cairo_pattern_destroy(G);
    SaveOpaque(C, DataHalo);
  }
  // Death mask: a clear hole in a dark field; the edge of the picture is fully
  // dark so it meets the black bands the game draws around it.
  {
    TCanvas C(256, 256);
    SetColour(C.Cr, {1, 1, 1});
    cairo_paint(C.Cr);
    cairo_pattern_t* G = cairo_pattern_create_radial(128, 128, 0, 128, 128, 100);
    cairo_pattern_add_color_stop_rgba(G, 0.0, 0, 0, 0, 1);
    cairo_pattern_add_color_stop_rgba(G, 0.78, 0, 0, 0, 1);
    cairo_pattern_add_color_stop_rgba(G, 1.0, 0, 0, 0, 0);
    cairo_set_source(C.Cr, G);
    cairo_arc(C.Cr, 128, 128, 100, 0, 2 * Pi);
    cairo_fill(C.Cr);
    cairo_pattern_destroy(G);
    SaveOpaque(C, DataDeathMask);
  }
  // Health bar, drawn 0.3 x 0.0461 of the screen: the lost part covers the
  // inner area from 1.6 % to 99.1 % across and 10.3 % to 97.8 % down.
  {
    constexpr int32_t W = 512, H = 60;
    TCanvas C(W, H);
    cairo_t* Cr = C.Cr;
    SetColour(Cr, pal::Ink);
    cairo_paint(Cr);
    const double L = 0.0157 * W, R = 0.9907 * W, T = 0.1034 * H, B = 0.978 * H;
    cairo_pattern_t* G = cairo_pattern_create_linear(0, T, 0, B);
    cairo_pattern_add_color_stop_rgb(G, 0, 1.0, 0.45, 0.35);
    cairo_pattern_add_color_stop_rgb(G, 0.35, pal::Blood.R * 1.2, pal::Blood.G, pal::Blood.B);
    cairo_pattern_add_color_stop_rgb(G, 1, pal::BloodDark.R, pal::BloodDark.G, pal::BloodDark.B);
    cairo_set_source(Cr, G);
    cairo_rectangle(Cr, L, T, R - L, B - T);
    cairo_fill(Cr);
    cairo_pattern_destroy(G);
    // Sheen and tick marks every tenth.
    SetColour(Cr, {1, 1, 1}, 0.25);
    cairo_rectangle(Cr, L + 4, T + 3, R - L - 8, (B - T) * 0.18);
    cairo_fill(Cr);
    SetColour(Cr, pal::Ink, 0.45);
    cairo_set_line_width(Cr, 2);
    for (int32_t k = 1; k < 10; ++k) {
      const double X = L + (R - L) * k / 10.0;
      cairo_move_to(Cr, X, B - (B - T) * 0.35);
      cairo_line_to(Cr, X, B);
      cairo_stroke(Cr);
    }
    SetColour(Cr, pal::BoneShade);
    cairo_set_line_width(Cr, 2);
    cairo_rectangle(Cr, 1, 1, W - 2, T - 1);
    cairo_stroke(Cr);
    SaveOpaque(C, DataHealthBar);
  }
  {
    TCanvas C(64, 32);
    cairo_pattern_t* G = cairo_pattern_create_linear(0, 0, 0, 32);
    cairo_pattern_add_color_stop_rgb(G, 0, 0.16, 0.13, 0.22);
    cairo_pattern_add_color_stop_rgb(G, 1, 0.05, 0.04, 0.08);
    cairo_set_source(C.Cr, G);
    cairo_paint(C.Cr);
    cairo_pattern_destroy(G);
    SaveOpaque(C, DataHealthMinus);
  }
}

void GenerateDialogTitle() {
  // 337 x 81 on the dialog; drawn twice as large for sharpness.
  TCanvas C(674, 162);
  cairo_t* Cr = C.Cr;
  cairo_pattern_t* G = cairo_pattern_create_linear(0, 0, 0, 162);
  cairo_pattern_add_color_stop_rgb(G, 0, pal::NightDeep.R, pal::NightDeep.G, pal::NightDeep.B);
  cairo_pattern_add_color_stop_rgb(G, 1, pal::Violet.R, pal::Violet.G, pal::Violet.B);
  cairo_set_source(Cr, G);
  cairo_paint(Cr);
  cairo_pattern_destroy(G);
  TRng Rng = SeedRng("dialog");
  for (int32_t i = 0; i < 60; ++i) {
    SetColour(Cr, pal::Moon, Uniform(Rng, 0.3, 0.9));
    cairo_arc(Cr, Uniform(Rng, 0, 674), Uniform(Rng, 0, 120), Uniform(Rng, 0.5, 1.4), 0, 2 * Pi);
    cairo_fill(Cr);
  }
  Moon(Cr, 600, 48, 30);
  Title(Cr, "Wyrdhollow", 300, 112, 100);
  Lantern(Cr, 60, 120, 22);
  SavePng(C, OutputRoot() / "ConfigWyrd.png");
}
