// A frame of pictures, rotated quads and text, in either renderer, for a
// person to look at: demo_images soft|gl [seconds]. The pictures are made
// here (a font picture drawn with Cairo, a sky, a soft-edged sprite, a
// colour-keyed sprite), saved as BMP files and loaded back as the game loads
// its own. Ends after the given seconds (default 30), on the window's close
// button or on Alt+F4.
#include "platform/unt_Fonts.h"
#include "platform/wrp_Graphics.h"
#include "platform/wrp_Input.h"
#include "platform/wrp_System.h"

#include <SDL.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A 24-bit surface whose pixel (x, y) comes from Colour(x, y) as 0xRRGGBB.
template <class TColour> void SavePicture(const std::string& Name, int W, int H, TColour Colour) {
  SDL_Surface* S = SDL_CreateRGBSurface(SDL_SWSURFACE, W, H, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0);
  SDL_LockSurface(S);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      const uint32_t C = Colour(X, Y);
      uint8_t* P = static_cast<uint8_t*>(S->pixels) + Y * S->pitch + X * 3;
      P[0] = C & 0xFF;
      P[1] = (C >> 8) & 0xFF;
      P[2] = (C >> 16) & 0xFF;
    }
  SDL_UnlockSurface(S);
  SDL_SaveBMP(S, Name.c_str());
  SDL_FreeSurface(S);
}

// The font picture and its mask: row 0 marks each glyph's first column, the
// glyphs of the codes 32 to 124 follow from column 1, drawn in DejaVu Sans.
void SaveFont(const std::string& Picture, const std::string& Mask) {
  constexpr int GlyphH = 14;
  std::vector<int> Starts;
  cairo_surface_t* Probe = cairo_image_surface_create(CAIRO_FORMAT_A8, 8, 8);
  cairo_t* Cr = cairo_create(Probe);
  cairo_select_font_face(Cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(Cr, 12);
  int X = 1;
  std::vector<double> Advance;
  for (int Code = 32; Code <= 124; ++Code) {
    const char Text[2] = {static_cast<char>(Code), 0};
    cairo_text_extents_t E;
    cairo_text_extents(Cr, Text, &E);
    Starts.push_back(X);
    Advance.push_back(E.x_advance);
    X += std::max(3, static_cast<int>(std::ceil(E.x_advance)));
  }
  cairo_destroy(Cr);
  cairo_surface_destroy(Probe);
  const int W = X;
  cairo_surface_t* Ink = cairo_image_surface_create(CAIRO_FORMAT_A8, W, GlyphH);
  Cr = cairo_create(Ink);
  cairo_select_font_face(Cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(Cr, 12);
  for (int Code = 32; Code <= 124; ++Code) {
    const char Text[2] = {static_cast<char>(Code), 0};
    cairo_move_to(Cr, Starts[static_cast<size_t>(Code - 32)], 11);
    cairo_show_text(Cr, Text);
  }
  cairo_surface_flush(Ink);
  const unsigned char* A = cairo_image_surface_get_data(Ink);
  const int Stride = cairo_image_surface_get_stride(Ink);
  auto Coverage = [&](int Px, int Py) { return Py < 1 ? 0 : A[(Py - 1) * Stride + Px]; };
  SavePicture(Picture, W, GlyphH + 1, [&](int Px, int Py) -> uint32_t {
    if (Py == 0)
      return std::find(Starts.begin(), Starts.end(), Px) != Starts.end() ? 0xFF0000 : 0;
    return 0xFFE0B0 - static_cast<uint32_t>(Py * 6) * 0x000101; // warm, darker downwards
  });
  SavePicture(Mask, W, GlyphH + 1, [&](int Px, int Py) { return static_cast<uint32_t>(Coverage(Px, Py)) * 0x010101; });
  cairo_destroy(Cr);
  cairo_surface_destroy(Ink);
}

void SavePictures(const std::string& Dir) {
  // Night sky: violet to deep blue with scattered stars.
  SavePicture(Dir + "/sky.bmp", 320, 240, [](int X, int Y) -> uint32_t {
    const uint32_t R = 40 - Y / 8, G = 20 + Y / 12, B = 90 + Y / 3;
    const bool Star = (X * 7919 + Y * 104729) % 997 == 0;
    return Star ? 0xFFFFF0 : R << 16 | G << 8 | B;
  });
  // A pumpkin: orange disc, dark eyes and mouth; its mask a soft-edged disc.
  auto Pumpkin = [](int X, int Y) -> uint32_t {
    const double Dx = X - 39.5, Dy = Y - 41.5;
    const bool Eye = (std::hypot(Dx + 12, Dy + 8) < 6) || (std::hypot(Dx - 12, Dy + 8) < 6);
    const bool Mouth = Dy > 8 && Dy < 16 && std::abs(Dx) < 18 && (static_cast<int>(Dx + 40) / 5) % 2 == 0;
    if (Y < 8 && std::abs(Dx) < 4)
      return 0x2E6B1F; // stalk
    return Eye || Mouth ? 0x301000 : 0xF08020 - static_cast<uint32_t>(std::abs(Dx) / 3) * 0x000800;
  };
  SavePicture(Dir + "/pumpkin.bmp", 80, 80, Pumpkin);
  SavePicture(Dir + "/pumpkinAlpha.bmp", 80, 80, [](int X, int Y) -> uint32_t {
    const double R = std::hypot(X - 39.5, (Y - 41.5) * 1.1);
    const double A = std::clamp((36 - R) / 3, 0.0, 1.0);
    const bool Stalk = Y < 8 && std::abs(X - 39.5) < 4;
    return static_cast<uint32_t>(Stalk ? 255 : A * 255) * 0x010101;
  });
  // A bat on a magenta key colour, for the colour key.
  SavePicture(Dir + "/bat.bmp", 64, 32, [](int X, int Y) -> uint32_t {
    const double Dx = std::abs(X - 31.5), Wing = 14 - std::abs(Dx - 16) * 0.6 + std::sin(Dx * 0.7) * 3;
    const bool Body = Dx < 5 && Y > 8 && Y < 26;
    const bool Wings = Dx >= 5 && Y > 10 && Y < 10 + Wing;
    return Body || Wings ? 0x201828 : 0xFF00FF;
  });
}

} // namespace

int main(int argc, char** argv) {
  const std::string Mode = argc > 1 ? argv[1] : "soft";
  const double Seconds = argc > 2 ? std::atof(argv[2]) : 30;
  const uint8_t Renderer = Mode == "gl" ? rdOpenGL : rdSoftware;
  if (!InitVideo(640, 480, false, Renderer, Renderer == rdOpenGL ? "Images (OpenGL)" : "Images (software)")) {
    std::fprintf(stderr, "demo_images: no video mode: %s\n", VideoError().c_str());
    return 1;
  }
  SetClipRect(0, 0, 640, 480);
  const std::filesystem::path Dir = std::filesystem::temp_directory_path() / ("wyrd-demo-" + std::to_string(getpid()));
  std::filesystem::create_directories(Dir);
  SavePictures(Dir.string());
  SaveFont((Dir / "font.bmp").string(), (Dir / "fontMask.bmp").string());

  TGfxImage Sky, Pumpkin, Bat;
  TBitmapFont Font{};
  LoadImage((Dir / "sky.bmp").string(), "", Sky);
  LoadImage((Dir / "pumpkin.bmp").string(), (Dir / "pumpkinAlpha.bmp").string(), Pumpkin);
  LoadImage((Dir / "bat.bmp").string(), "", Bat);
  ApplyColourKey(Bat);
  LoadFont((Dir / "font.bmp").string(), (Dir / "fontMask.bmp").string(), Font);
  std::filesystem::remove_all(Dir);

  const uint32_t Start = SysTicks();
  TSysEvent Event;
  for (;;) {
    SysPollEvent(Event);
    PollInput(piKeyboard);
    if (Event.Type == SYS_QUIT || ((KeyHeld(308) || KeyHeld(307)) && KeyHeld(285)) ||
        SysTicks() - Start > Seconds * 1000)
      break;
    BeginFrame();
    ClearScreen(0, 0, 0);
    DrawImage(1, Sky, 0, -0.01f, 1, 1.01f, 1, 1);
    // A row of pumpkins from faint to solid.
    for (int I = 0; I < 5; ++I)
      DrawImage(1, Pumpkin, 0.06f + I * 0.12f, 0.2f, 0.1f, 0.1333f, 1, 0.2f + I * 0.2f);
    // Turned pumpkins and bats, one with its corners fading.
    for (int I = 0; I < 4; ++I) {
      const float A = 0.4f + I * 0.45f, Cx = 0.72f + (I % 2) * 0.14f, Cy = 0.45f + (I / 2) * 0.2f;
      const float S = 0.06f, C = std::cos(A), Sn = std::sin(A);
      auto Px = [&](float Dx, float Dy) { return Cx + (Dx * C - Dy * Sn) * S; };
      auto Py = [&](float Dx, float Dy) { return Cy + (Dx * Sn + Dy * C) * S * 4 / 3; };
      const TGfxImage& Img = I < 3 ? Pumpkin : Bat;
      const float Fade = I == 2 ? 0.0f : 1.0f;
      DrawImageQuad(1, Img, Px(-1, -1), Py(-1, -1), Fade, Px(1, -1), Py(1, -1), 1, Px(1, 1), Py(1, 1), 1, Px(-1, 1),
                    Py(-1, 1), Fade, 1);
    }
    DrawImage(0, Bat, 0.1f, 0.5f, 0.2f, 0.133f, 1, 1);
    DrawTextCentred("WYRDHOLLOW", 1, Font, 0.5f, 0.04f);
    DrawText("Pictures, turned quads and text", 1, Font, 0.05f, 0.78f);
    DrawText("0123456789 !\"#$%&'()*+,-./:;<=>?@[]^_`{|}", 1, Font, 0.05f, 0.86f);
    EndFrame();
    SysEndTurn();
    SDL_Delay(20);
  }
  ShutdownVideo();
  SDL_Quit();
  return 0;
}
