// The window a player resizes or switches to full screen, on a bare Xvfb
// (no window manager), in both renderers: where the pointer lands in the
// picture, and what a switch keeps. SDL's dummy driver neither scales the
// picture nor the pointer, so this needs a real X server.
#include "tests/TestSupport.h"

#include "platform/wrp_Graphics.h"
#include "platform/wrp_Input.h"
#include "platform/wrp_System.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// The SDL 2 window under the SDL 1.2 layer, and the two calls of SDL 2 a
// player's hand stands for: dragging the window's edge and moving the pointer.
struct TSdl2 {
  using TGetWindow = void* (*)();
  using TSetSize = void (*)(void*, int, int);
  using TWarp = void (*)(void*, int, int);
  using TSetPosition = void (*)(void*, int, int);
  void* Lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
  TGetWindow GetWindow = reinterpret_cast<TGetWindow>(dlsym(RTLD_DEFAULT, "SDL12COMPAT_GetWindow"));
  TSetSize SetSize = Lib ? reinterpret_cast<TSetSize>(dlsym(Lib, "SDL_SetWindowSize")) : nullptr;
  TWarp Warp = Lib ? reinterpret_cast<TWarp>(dlsym(Lib, "SDL_WarpMouseInWindow")) : nullptr;
  TSetPosition SetPosition = Lib ? reinterpret_cast<TSetPosition>(dlsym(Lib, "SDL_SetWindowPosition")) : nullptr;
  TSdl2(const TSdl2&) = delete;
  TSdl2& operator=(const TSdl2&) = delete;
  TSdl2() = default;
  ~TSdl2() {
    if (Lib)
      dlclose(Lib);
  }
  bool Usable() const { return GetWindow && SetSize && Warp && SetPosition && GetWindow(); }
};

// A few turns of the real event pump and frames, so the X server's answers
// (a new size, a pointer motion) reach SDL and the game.
void Turns(int32_t N) {
  TSysEvent Event;
  for (int32_t I = 0; I < N; ++I) {
    SysDelay(10);
    SysPollEvent(Event);
    PollInput(piMouse);
    BeginFrame();
    ClearScreen(0, 0, 0.5f);
    EndFrame();
    SysEndTurn();
  }
}

// Where the game reads the pointer after it moved to (X, Y) of the window,
// once the motion has arrived (the reading holds still).
std::pair<int32_t, int32_t> PointerAt(const TSdl2& S, int32_t X, int32_t Y) {
  S.Warp(S.GetWindow(), X, Y);
  std::pair<int32_t, int32_t> Last{-1, -1};
  for (int32_t I = 0; I < 50; ++I) {
    Turns(2);
    const std::pair<int32_t, int32_t> Now{Mouse.X, Mouse.Y};
    if (Now == Last)
      break;
    Last = Now;
  }
  return Last;
}

class WindowMouseTest : public ::testing::TestWithParam<uint8_t> {
protected:
  void TearDown() override {
    ShutdownVideo();
    SysQuit();
  }
};

// The picture is 800 x 600 whatever the window: a window of another shape
// shows it as large as fits, centred, with bars on two sides. Points inside
// it read as its pixels; points on a bar read as the picture's nearest edge.
TEST_P(WindowMouseTest, PointerReadsPicturePixelsInAnyWindowSize) {
  ASSERT_TRUE(InitVideo(800, 600, false, GetParam(), "t")) << VideoError();
  SetClipRect(0, 0, 800, 600);
  SysShowCursor(false);
  const TSdl2 S;
  ASSERT_TRUE(S.Usable()) << "the SDL 2 library under the layer is not reachable";
  struct TSize {
    int32_t W, H;
  } Sizes[] = {{800, 600}, {1000, 500}, {500, 760}, {801, 601}, {333, 700}, {1021, 767}, {400, 300}};
  // Points as fractions of the window.
  const std::pair<double, double> Points[] = {{0.5, 0.5}, {0.25, 0.75}, {0.9, 0.1}, {0.02, 0.5}, {0.5, 0.98}};
  // The pointer cannot leave the 1024 x 768 screen: the window starts at its corner.
  S.SetPosition(S.GetWindow(), 0, 0);
  for (const TSize& Size : Sizes) {
    S.SetSize(S.GetWindow(), Size.W, Size.H);
    Turns(30);
    const double Scale = std::min(Size.W / 800.0, Size.H / 600.0);
    const double Left = (Size.W - 800 * Scale) / 2, Top = (Size.H - 600 * Scale) / 2;
    for (const auto& [FX, FY] : Points) {
      const int32_t X = static_cast<int32_t>(FX * Size.W), Y = static_cast<int32_t>(FY * Size.H);
      const double WantX = std::clamp((X - Left) / Scale, 0.0, 800.0);
      const double WantY = std::clamp((Y - Top) / Scale, 0.0, 600.0);
      const auto [GotX, GotY] = PointerAt(S, X, Y);
      // Within a pixel of the window, counted in picture pixels, and one for rounding.
      const double Slack = 1 / Scale + 1;
      EXPECT_NEAR(GotX, WantX, Slack) << Size.W << "x" << Size.H << " at " << X << "," << Y;
      EXPECT_NEAR(GotY, WantY, Slack) << Size.W << "x" << Size.H << " at " << X << "," << Y;
    }
  }
}

// Full screen on a server without a window manager: the game spreads the
// window over the 1024 x 768 screen itself, the pointer still reads picture
// pixels, a picture uploaded before the switch draws as before (the OpenGL
// context and its textures are kept), and leaving brings back the window.
TEST_P(WindowMouseTest, FullScreenWithoutAWindowManagerKeepsPicturesAndPointer) {
  ASSERT_TRUE(InitVideo(800, 600, false, GetParam(), "t")) << VideoError();
  SetClipRect(0, 0, 800, 600);
  SysShowCursor(false);
  const TSdl2 S;
  ASSERT_TRUE(S.Usable());
  TGfxImage Red;
  CreateImage(4, 4, Red);
  std::fill_n(Red.RGB.get(), 4 * 4 * 3, uint8_t{0});
  for (int32_t P = 0; P < 16; ++P)
    Red.RGB[P * 3 + 2] = Red.Alpha[P] = 255;
  UploadTexture(Red);
  const int32_t Textures = LiveTextureCount();
  auto RedAtCentre = [&] {
    BeginFrame();
    ClearScreen(0, 0, 0);
    DrawImage(0, Red, 0.25f, 0.25f, 0.5f, 0.5f, 1, 1);
    const std::vector<uint8_t> F = ReadFrame();
    EndFrame();
    const size_t I = (300u * 800u + 400u) * 3u;
    return F.size() == 800u * 600u * 3u && F[I] == 0 && F[I + 1] == 0 && F[I + 2] == 255;
  };
  ASSERT_TRUE(RedAtCentre());
  for (const bool Full : {true, false, true}) {
    ASSERT_TRUE(ToggleFullscreen());
    EXPECT_EQ(Video().ScreenFullscreen, Full);
    Turns(30);
    EXPECT_EQ(LiveTextureCount(), Textures);
    EXPECT_TRUE(RedAtCentre()) << (Full ? "full screen" : "window");
    // The window covers the screen (1024 x 768, the picture's shape: no bars)
    // or is the picture's size again.
    const double Scale = Full ? 1024 / 800.0 : 1;
    const auto [X, Y] = PointerAt(S, static_cast<int32_t>(600 * Scale), static_cast<int32_t>(150 * Scale));
    EXPECT_NEAR(X, 600, 1.5) << (Full ? "full screen" : "window");
    EXPECT_NEAR(Y, 150, 1.5) << (Full ? "full screen" : "window");
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, WindowMouseTest, ::testing::Values(rdSoftware, rdOpenGL),
                         [](const testing::TestParamInfo<uint8_t>& I) {
                           return std::string(I.param == rdOpenGL ? "OpenGL" : "Software");
                         });

} // namespace
