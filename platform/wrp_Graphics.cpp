#include "platform/wrp_Graphics.h"

#include "platform/wrp_Packer.h"
#include "platform/wrp_SoftRaster.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_syswm.h>
#include <GL/gl.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

TVideoState V;
SDL_Surface* ScreenSurface = nullptr;
// Counts video starts: a texture made under another start has lost its context.
uint32_t ContextSerial = 1;
int32_t LiveTextures = 0;
std::string LastVideoError;
TFrameObserver FrameObserver = nullptr;
TLoadFailures Failures;
bool DrawingOn = true;

// The renderer is chosen once by InitVideo; callers never test it per draw.
struct TRenderer {
  void (*BeginFrame)();
  void (*ClearScreen)(float R, float G, float B);
  void (*EndFrame)();
  std::vector<uint8_t> (*ReadFrame)();
  void (*DrawImage)(uint8_t Smooth, const TGfxImage& Img, float X, float Y, float W, float H, float Zoom,
                    float Alpha);
  void (*DrawImageQuad)(uint8_t Smooth, const TGfxImage& Img, const float (&Corners)[4][3], float Zoom);
};

// ---- Software renderer ----------------------------------------------------

void SoftBeginFrame() {
  if (SDL_LockSurface(ScreenSurface) == 0) {
    V.FramePitch = ScreenSurface->pitch;
    V.FramePixels = static_cast<uint8_t*>(ScreenSurface->pixels);
    V.FrameLocked = true;
  } else {
    V.FrameLocked = false;
  }
}

void SoftClearScreen(float R, float G, float B) {
  if (!V.FrameLocked)
    return;
  const uint8_t Bgr[3] = {static_cast<uint8_t>(B * 255), static_cast<uint8_t>(G * 255),
                          static_cast<uint8_t>(R * 255)};
  const int32_t Cols = V.ClipRight - V.ClipLeft + 1;
  if (Cols <= 0)
    return;
  for (int32_t Y = V.ClipTop; Y <= V.ClipBottom; ++Y) {
    uint8_t* P = V.FramePixels + static_cast<ptrdiff_t>(Y) * V.FramePitch + V.ClipLeft * 3;
    for (int32_t X = 0; X < Cols; ++X, P += 3)
      std::memcpy(P, Bgr, 3);
  }
}

void SoftEndFrame() {
  if (!V.FrameLocked)
    return;
  if (FrameObserver)
    FrameObserver();
  SDL_UnlockSurface(ScreenSurface);
  V.FrameLocked = false;
  V.FramePixels = nullptr;
  SDL_Flip(ScreenSurface);
}

std::vector<uint8_t> SoftReadFrame() {
  std::vector<uint8_t> Out(static_cast<size_t>(V.ScreenW) * V.ScreenH * 3);
  const bool WasLocked = V.FrameLocked;
  if (!WasLocked && SDL_LockSurface(ScreenSurface) != 0)
    return {};
  const uint8_t* Src = static_cast<const uint8_t*>(ScreenSurface->pixels);
  for (int32_t Y = 0; Y < V.ScreenH; ++Y)
    std::memcpy(&Out[static_cast<size_t>(Y) * V.ScreenW * 3], Src + static_cast<ptrdiff_t>(Y) * ScreenSurface->pitch,
                static_cast<size_t>(V.ScreenW) * 3);
  if (!WasLocked)
    SDL_UnlockSurface(ScreenSurface);
  return Out;
}

// The frame as the rasterizer sees it. The clip rectangle is kept inside the
// surface, whatever SetClipRect was given.
TSoftTarget SoftTarget() {
  TSoftTarget T;
  T.Pixels = V.FramePixels;
  T.Pitch = V.FramePitch;
  T.Width = V.ScreenW;
  T.Height = V.ScreenH;
  const int32_t SurfW = std::min(V.ScreenW, ScreenSurface ? ScreenSurface->w : 0);
  const int32_t SurfH = std::min(V.ScreenH, ScreenSurface ? ScreenSurface->h : 0);
  T.ClipLeft = std::max(V.ClipLeft, 0);
  T.ClipTop = std::max(V.ClipTop, 0);
  T.ClipRight = std::min(V.ClipRight, SurfW - 1);
  T.ClipBottom = std::min(V.ClipBottom, SurfH - 1);
  return T;
}

void SoftDrawImage(uint8_t, const TGfxImage& Img, float X, float Y, float W, float H, float, float Alpha) {
  if (!V.FrameLocked)
    return;
  SoftDrawRect(SoftTarget(), Img, X, Y, W, H, Alpha);
}

// Smooth and Zoom are OpenGL's alone.
void SoftDrawImageQuad(uint8_t, const TGfxImage& Img, const float (&C)[4][3], float) {
  if (!V.FrameLocked)
    return;
  const TSoftTarget T = SoftTarget();
  auto Vertex = [&](int I, float U, float Vv) { return TSoftVertex{C[I][0], C[I][1], U, Vv, C[I][2]}; };
  SoftDrawTriangle(T, Img, Vertex(0, 0, 0), Vertex(1, 1, 0), Vertex(2, 1, 1));
  SoftDrawTriangle(T, Img, Vertex(2, 1, 1), Vertex(3, 0, 1), Vertex(0, 0, 0));
}

const TRenderer SoftRenderer = {SoftBeginFrame, SoftClearScreen, SoftEndFrame,
                                SoftReadFrame,  SoftDrawImage,   SoftDrawImageQuad};

// ---- OpenGL renderer ------------------------------------------------------

void GLBeginFrame() {
  glViewport(V.ClipLeft, V.ClipTop, V.ClipRight - V.ClipLeft + 1, V.ClipBottom - V.ClipTop + 1);
}

void GLClearScreen(float R, float G, float B) {
  glClearColor(R, G, B, 1);
  glClear(GL_COLOR_BUFFER_BIT);
}

void GLEndFrame() {
  if (FrameObserver)
    FrameObserver();
  SDL_GL_SwapBuffers();
}

std::vector<uint8_t> GLReadFrame() {
  const size_t Row = static_cast<size_t>(V.ScreenW) * 3;
  std::vector<uint8_t> Rgb(Row * V.ScreenH);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // The compatibility layer draws into a framebuffer object: read what is bound,
  // never the front buffer.
  glReadPixels(0, 0, V.ScreenW, V.ScreenH, GL_RGB, GL_UNSIGNED_BYTE, Rgb.data());
  std::vector<uint8_t> Out(Rgb.size());
  for (int32_t Y = 0; Y < V.ScreenH; ++Y) {
    const uint8_t* S = &Rgb[(V.ScreenH - 1 - Y) * Row]; // OpenGL rows start at the bottom
    uint8_t* D = &Out[Y * Row];
    for (int32_t X = 0; X < V.ScreenW; ++X, S += 3, D += 3) {
      D[0] = S[2];
      D[1] = S[1];
      D[2] = S[0];
    }
  }
  return Out;
}

void GLDrawImageQuad(uint8_t Smooth, const TGfxImage& Img, const float (&C)[4][3], float Zoom) {
  // A record that was never filled (or filled before the mode opened) has no
  // texture: it draws nothing, as in software.
  if (!Img.RGB || !Img.Texture || Img.Texture->Context != ContextSerial || Img.TexWidth <= 0 || Img.TexHeight <= 0)
    return;
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glScalef(Zoom, Zoom, 0);

  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, Img.Texture->Name);
  const GLint Filter = Smooth != 0 ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, Filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, Filter);

  // The picture fills the top-left of its power-of-two texture.
  const float S = static_cast<float>(Img.Width) / static_cast<float>(Img.TexWidth);
  const float T = static_cast<float>(Img.Height) / static_cast<float>(Img.TexHeight);
  auto Corner = [&](int I, float U, float Vv) {
    glColor4f(1, 1, 1, C[I][2]);
    glTexCoord2f(U, Vv);
    glVertex2f(2 * C[I][0] - 1, 1 - 2 * C[I][1]);
  };
  glBegin(GL_TRIANGLES);
  Corner(0, 0, 0);
  Corner(1, S, 0);
  Corner(2, S, T);
  Corner(2, S, T);
  Corner(3, 0, T);
  Corner(0, 0, 0);
  glEnd();

  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
}

void GLDrawImage(uint8_t Smooth, const TGfxImage& Img, float X, float Y, float W, float H, float Zoom, float Alpha) {
  const float C[4][3] = {{X, Y, Alpha}, {X + W, Y, Alpha}, {X + W, Y + H, Alpha}, {X, Y + H, Alpha}};
  GLDrawImageQuad(Smooth, Img, C, Zoom);
}

const TRenderer GLRenderer = {GLBeginFrame, GLClearScreen, GLEndFrame, GLReadFrame, GLDrawImage, GLDrawImageQuad};

void NoFrame() {}
void NoClear(float, float, float) {}
std::vector<uint8_t> NoRead() { return {}; }
void NoDraw(uint8_t, const TGfxImage&, float, float, float, float, float, float) {}
void NoDrawQuad(uint8_t, const TGfxImage&, const float (&)[4][3], float) {}
const TRenderer NoRenderer = {NoFrame, NoClear, NoFrame, NoRead, NoDraw, NoDrawQuad};

const TRenderer* Renderer = &NoRenderer;

// ---- Full screen without a window manager ---------------------------------

// A full-screen window is the window manager's to spread over the screen. The
// layer under SDL 1.2 scales the picture for the whole screen at once, so
// without a manager the X window keeps the mode's size and shows a corner of
// the picture. There the game places its window itself, as the X server lets
// any client do when no manager stands between. Xlib is the one SDL's X11
// driver loaded: it is looked up, never linked.
struct TBareX {
  void* Lib = nullptr;
  Display* Dpy = nullptr;
  Window Win = 0;
  decltype(&XInternAtom) Intern = nullptr;
  decltype(&XGetWindowProperty) GetProperty = nullptr;
  decltype(&XFree) Free = nullptr;
  decltype(&XGetGeometry) Geometry = nullptr;
  decltype(&XMoveResizeWindow) MoveResize = nullptr;
  decltype(&XSync) Sync = nullptr;
  decltype(&XDefaultScreen) ScreenNumber = nullptr;
  decltype(&XDisplayWidth) ScreenWidth = nullptr;
  decltype(&XDisplayHeight) ScreenHeight = nullptr;
  decltype(&XDefaultRootWindow) RootOf = nullptr;
  TBareX(const TBareX&) = delete;
  TBareX& operator=(const TBareX&) = delete;
  TBareX() {
    SDL_SysWMinfo Info;
    SDL_VERSION(&Info.version);
    if (SDL_GetWMInfo(&Info) <= 0 || Info.subsystem != SDL_SYSWM_X11)
      return;
    Lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!Lib)
      return;
    auto Find = [this](auto& Fn, const char* Name) {
      Fn = reinterpret_cast<std::remove_reference_t<decltype(Fn)>>(dlsym(Lib, Name));
      return Fn != nullptr;
    };
    if (Find(Intern, "XInternAtom") && Find(GetProperty, "XGetWindowProperty") && Find(Free, "XFree") &&
        Find(Geometry, "XGetGeometry") && Find(MoveResize, "XMoveResizeWindow") && Find(Sync, "XSync") &&
        Find(ScreenNumber, "XDefaultScreen") && Find(ScreenWidth, "XDisplayWidth") &&
        Find(ScreenHeight, "XDisplayHeight") && Find(RootOf, "XDefaultRootWindow")) {
      Dpy = Info.info.x11.display;
      Win = Info.info.x11.window;
    }
  }
  ~TBareX() {
    if (Lib)
      dlclose(Lib);
  }
  bool Usable() const { return Dpy && Win; }
  // A manager that follows the desktop conventions names its check window on the root.
  bool ManagerRunning() const {
    const Atom Check = Intern(Dpy, "_NET_SUPPORTING_WM_CHECK", True);
    if (Check == None)
      return false;
    Atom Type = None;
    int Format = 0;
    unsigned long Count = 0, After = 0;
    unsigned char* Data = nullptr;
    const int Rc =
        GetProperty(Dpy, RootOf(Dpy), Check, 0, 1, False, AnyPropertyType, &Type, &Format, &Count, &After, &Data);
    if (Data)
      Free(Data);
    return Rc == Success && Type != None && Count > 0;
  }
};

// Where the window was before it covered a screen without a manager.
struct TWindowPlace {
  bool Known = false;
  int X = 0, Y = 0;
  unsigned W = 0, H = 0;
};
TWindowPlace WindowedPlace;

void PlaceBareWindow(bool Fullscreen) {
  const TBareX X;
  if (!X.Usable() || X.ManagerRunning())
    return;
  const int Screen = X.ScreenNumber(X.Dpy);
  const unsigned SW = static_cast<unsigned>(X.ScreenWidth(X.Dpy, Screen));
  const unsigned SH = static_cast<unsigned>(X.ScreenHeight(X.Dpy, Screen));
  if (Fullscreen) {
    Window Root = 0;
    TWindowPlace P;
    unsigned Border = 0, Depth = 0;
    if (X.Geometry(X.Dpy, X.Win, &Root, &P.X, &P.Y, &P.W, &P.H, &Border, &Depth) && (P.W != SW || P.H != SH)) {
      P.Known = true;
      WindowedPlace = P;
    }
    X.MoveResize(X.Dpy, X.Win, 0, 0, SW, SH);
  } else {
    // Started full screen: the window goes to the middle, at the mode's size.
    TWindowPlace P = WindowedPlace;
    if (!P.Known) {
      P.W = static_cast<unsigned>(V.ScreenW);
      P.H = static_cast<unsigned>(V.ScreenH);
      P.X = (static_cast<int>(SW) - V.ScreenW) / 2;
      P.Y = (static_cast<int>(SH) - V.ScreenH) / 2;
    }
    X.MoveResize(X.Dpy, X.Win, P.X, P.Y, P.W, P.H);
  }
  X.Sync(X.Dpy, False);
}

bool Fail(const std::string& Why) {
  LastVideoError = Why;
  return false;
}

} // namespace

const TVideoState& Video() { return V; }

std::string VideoError() { return LastVideoError; }

bool VideoVisible() {
  char Name[32] = {};
  return ScreenSurface && SDL_VideoDriverName(Name, sizeof Name) && std::strcmp(Name, "dummy") != 0;
}

bool InitVideo(int32_t Width, int32_t Height, bool Fullscreen, uint8_t RendererKind, const std::string& Caption) {
  ShutdownVideo();
  V.VideoRenderer = RendererKind;
  V.ScreenFullscreen = Fullscreen;
  V.ScreenW = Width;
  V.ScreenH = Height;
  LastVideoError.clear();
  // Until the mode is open, nothing may draw.
  const uint8_t Asked = RendererKind;
  V.VideoRenderer = rdNone;

  // Right after a video mode was closed the X server can refuse a new
  // connection for a moment; a brief retry rides that out. A failed start
  // leaves the video subsystem half made, so it is closed before each retry.
  int Tries = 0;
  while (SDL_Init(SDL_INIT_VIDEO) < 0) {
    if (++Tries == 20)
      return Fail(SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Delay(25);
  }
  if (!SDL_GetVideoInfo())
    return Fail(SDL_GetError());

  Uint32 Flags = SDL_SWSURFACE | SDL_RESIZABLE;
  if (Fullscreen)
    Flags |= SDL_FULLSCREEN;
  if (Asked == rdOpenGL)
    Flags |= SDL_OPENGL;
  SetWindowCaption(Caption);

  int Bits;
  if (Asked == rdOpenGL)
    Bits = 32;
  else if (Asked == rdSoftware)
    Bits = 24;
  else
    return Fail("unsupported renderer " + std::to_string(Asked));

  if (Asked == rdOpenGL) {
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  }

  if (Asked == rdSoftware && !Fullscreen) {
    // The frame is finished in memory: in a window, SDL copies it straight to
    // the window rather than through an OpenGL texture, which without a
    // graphics card (a software OpenGL) costs more than drawing the frame.
    // Full screen keeps SDL's choice, whose scaling a card does better.
    // A player's own setting of either wins.
    setenv("SDL_RENDER_DRIVER", "software", 0);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
  }
  // Drawing off, the picture is never made: the smallest mode stands in for
  // it, so a run costs the same whatever the screen size it plays at.
  constexpr int32_t NoDrawSide = 16;
  ScreenSurface = DrawingOn ? SDL_SetVideoMode(Width, Height, Bits, Flags)
                            : SDL_SetVideoMode(NoDrawSide, NoDrawSide, Bits, Flags & ~SDL_FULLSCREEN);
  if (!ScreenSurface)
    return Fail(SDL_GetError());
  WindowedPlace = TWindowPlace();
  if (Fullscreen)
    PlaceBareWindow(true);

  if (Asked == rdSoftware) {
    // The rasterizer writes blue, green, red bytes: insist on that layout.
    if (ScreenSurface->format->BytesPerPixel != 3) {
      ScreenSurface = nullptr;
      return Fail("the software mode is not 24 bits per pixel");
    }
    V.VideoRenderer = rdSoftware;
    Renderer = &SoftRenderer;
    return true;
  }

  // OpenGL is linked directly; a context without a version string is unusable.
  if (!glGetString(GL_VERSION)) {
    ScreenSurface = nullptr;
    return Fail("no OpenGL context");
  }
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_ALPHA_TEST);
  glEnable(GL_TEXTURE_2D);
  glShadeModel(GL_SMOOTH); // per-corner opacity relies on interpolated colours
  glDisable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  V.VideoRenderer = rdOpenGL;
  Renderer = &GLRenderer;
  return true;
}

void ShutdownVideo() {
  // SDL owns the surface and the context; SDL_Quit releases them, and the
  // context's textures with it.
  ++ContextSerial;
  LiveTextures = 0;
  V.VideoRenderer = rdNone;
  V.FrameLocked = false;
  V.FramePixels = nullptr;
  ScreenSurface = nullptr;
  Renderer = &NoRenderer;
}

bool ToggleFullscreen() {
  if (!ScreenSurface || V.VideoRenderer == rdNone)
    return false;
  // The layer keeps the window, the OpenGL context and its textures: only
  // the window's size and the scaling of the picture into it change.
  if (!SDL_WM_ToggleFullScreen(ScreenSurface))
    return false;
  V.ScreenFullscreen = (ScreenSurface->flags & SDL_FULLSCREEN) != 0;
  PlaceBareWindow(V.ScreenFullscreen);
  return true;
}

void SetWindowCaption(const std::string& Caption) { SDL_WM_SetCaption(Caption.c_str(), nullptr); }

std::string WindowCaption() {
  char* Title = nullptr;
  SDL_WM_GetCaption(&Title, nullptr);
  return Title ? std::string(Title) : std::string();
}

void SetClipRect(int32_t X, int32_t Y, int32_t W, int32_t H) {
  V.ClipTop = Y;
  V.ClipLeft = X;
  V.ClipRight = X + W - 1;
  V.ClipBottom = Y + H - 1;
  if (V.ClipRight >= V.ScreenW)
    V.ClipRight = V.ScreenW - 1;
  if (V.ClipBottom >= V.ScreenH)
    V.ClipBottom = V.ScreenH - 1;
}

void SetDrawing(bool On) { DrawingOn = On; }
bool Drawing() { return DrawingOn; }

void BeginFrame() {
  if (DrawingOn)
    Renderer->BeginFrame();
}
void ClearScreen(float R, float G, float B) {
  if (DrawingOn)
    Renderer->ClearScreen(R, G, B);
}
void EndFrame() {
  if (DrawingOn)
    Renderer->EndFrame();
}

std::vector<uint8_t> ReadFrame() { return Renderer->ReadFrame(); }
void SetFrameObserver(TFrameObserver Observer) { FrameObserver = Observer; }

// ---- Images ---------------------------------------------------------------

namespace {

// Fresh zeroed planes (black, fully transparent) with the slack the
// rasterizer relies on; no texture yet.
void AllocatePlanes(int32_t W, int32_t H, TGfxImage& Img) {
  FreeImagePlanes(Img);
  Img.Width = W;
  Img.Height = H;
  const size_t N = static_cast<size_t>(std::max(W, 0)) * static_cast<size_t>(std::max(H, 0));
  Img.RGB = std::make_shared<uint8_t[]>(N * 3 + ImagePlaneSlack);
  Img.Alpha = std::make_shared<uint8_t[]>(N + ImagePlaneSlack);
}

// SDL 1.2 has no message box: the one message the game shows goes to
// standard error as a single line, so a headless run never waits on it, and
// into the list the game shows in its window.
void ShowLoadError(const std::string& Path) {
  std::string Reason = SDL_GetError();
  std::replace(Reason.begin(), Reason.end(), '\n', ' ');
  std::replace(Reason.begin(), Reason.end(), '\r', ' ');
  const std::string Text = Path + " : " + Reason;
  std::fprintf(stderr, "Error: Couldn't load %s\n", Text.c_str());
  std::fflush(stderr);
  ++Failures.Count;
  if (Failures.First.size() < LoadFailuresKept)
    Failures.First.push_back(Text);
}

// A pixel's stored value: BytesPerPixel bytes, least significant first (x86).
uint32_t PixelValue(const uint8_t* P, int Bytes) {
  uint32_t Value = 0;
  for (int I = 0; I < Bytes; ++I)
    Value |= static_cast<uint32_t>(P[I]) << (8 * I);
  return Value;
}

uint8_t Channel(uint32_t Value, uint32_t Mask, uint8_t Shift, uint8_t Loss) {
  return static_cast<uint8_t>(((Value & Mask) >> Shift) << Loss);
}

} // namespace

int32_t NextPowerOfTwo(int32_t N) {
  int32_t P = 2;
  while (P < N)
    P *= 2;
  return P;
}

TTexture::~TTexture() {
  if (Name == 0 || Context != ContextSerial || V.VideoRenderer != rdOpenGL)
    return;
  const GLuint N = Name;
  glDeleteTextures(1, &N);
  --LiveTextures;
}

int32_t LiveTextureCount() { return LiveTextures; }

void FreeImagePlanes(TGfxImage& Img) {
  Img.Texture.reset();
  Img.RGB.reset();
  Img.Alpha.reset();
  Img.RowMinAlpha.reset();
  Img.PixelWords.reset();
}

void CreateImage(int32_t W, int32_t H, TGfxImage& Img) {
  AllocatePlanes(W, H, Img);
  UploadTexture(Img);
}

void UploadTexture(TGfxImage& Img) {
  if (!Img.RGB || !Img.Alpha)
    return;
  const int32_t W = std::max(Img.Width, 0), H = std::max(Img.Height, 0);
  Img.RowMinAlpha = std::make_shared<uint8_t[]>(static_cast<size_t>(H) + 1);
  for (int32_t Y = 0; Y < H; ++Y) {
    const uint8_t* Row = &Img.Alpha[static_cast<size_t>(Y) * W];
    Img.RowMinAlpha[Y] = W > 0 ? *std::min_element(Row, Row + W) : 0;
  }
  Img.PixelWords = std::make_shared<TPixelWords>();
  if (V.VideoRenderer != rdOpenGL)
    return;
  Img.TexWidth = NextPowerOfTwo(Img.Width);
  Img.TexHeight = NextPowerOfTwo(Img.Height);
  // Smoothing samples half a texel past the picture's edges: at the right
  // and bottom into the padding, at the left and top (the texture repeats)
  // into the padding's last column and row. The padding repeats the edge
  // the sample comes from, so a picture does not fade out at its edges: a
  // mist layer's top row and a menu picture's bottom row would otherwise
  // show a dark line. Where the texture has no padding it simply repeats.
  std::vector<uint8_t> Buf(static_cast<size_t>(Img.TexWidth) * Img.TexHeight * 4, 0);
  if (Img.Width > 0 && Img.Height > 0) {
    auto Source = [](int32_t I, int32_t Size, int32_t TexSize) {
      return I < Size ? I : I == TexSize - 1 ? 0 : Size - 1;
    };
    for (int32_t Y = 0; Y < Img.TexHeight; ++Y) {
      const int32_t Sy = Source(Y, Img.Height, Img.TexHeight);
      for (int32_t X = 0; X < Img.TexWidth; ++X) {
        const size_t P = static_cast<size_t>(Sy) * Img.Width + Source(X, Img.Width, Img.TexWidth);
        uint8_t* T = &Buf[(static_cast<size_t>(Y) * Img.TexWidth + X) * 4];
        T[0] = Img.RGB[P * 3 + 2];
        T[1] = Img.RGB[P * 3 + 1];
        T[2] = Img.RGB[P * 3 + 0];
        T[3] = Img.Alpha[P];
      }
    }
  }
  if (!Img.Texture || Img.Texture->Context != ContextSerial) {
    auto Made = std::make_shared<TTexture>();
    GLuint Name = 0;
    glGenTextures(1, &Name);
    Made->Name = Name;
    Made->Context = ContextSerial;
    ++LiveTextures;
    Img.Texture = std::move(Made);
  }
  glBindTexture(GL_TEXTURE_2D, Img.Texture->Name);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, Img.TexWidth, Img.TexHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, Buf.data());
}

namespace {

uint32_t HeaderLE(const uint8_t* P, int Bytes) {
  uint32_t Value = 0;
  for (int I = 0; I < Bytes; ++I)
    Value |= static_cast<uint32_t>(P[I]) << (8 * I);
  return Value;
}

// Judges a BMP's header before a decoder sees the file: a decoder allocates
// what the header declares, so a tiny damaged file could ask for gigabytes.
// False, with SDL's error text saying why, when the picture is refused.
bool BmpHeaderAcceptable(SDL_RWops* Rw) {
  uint8_t H[30] = {};
  const bool Whole = SDL_RWread(Rw, H, 1, sizeof H) == static_cast<int>(sizeof H);
  SDL_RWseek(Rw, 0, RW_SEEK_SET);
  if (!Whole || H[0] != 'B' || H[1] != 'M') {
    SDL_SetError("not a BMP picture");
    return false;
  }
  const uint32_t InfoBytes = HeaderLE(H + 14, 4);
  int64_t W, Ht;
  uint32_t Depth;
  if (InfoBytes == 12) { // the oldest header: 16-bit sizes
    W = HeaderLE(H + 18, 2);
    Ht = HeaderLE(H + 20, 2);
    Depth = HeaderLE(H + 24, 2);
  } else if (InfoBytes >= 40) {
    W = static_cast<int32_t>(HeaderLE(H + 18, 4));
    Ht = static_cast<int32_t>(HeaderLE(H + 22, 4)); // negative for rows stored top first
    Depth = HeaderLE(H + 28, 2);
  } else {
    SDL_SetError("BMP header of %u bytes", static_cast<unsigned>(InfoBytes));
    return false;
  }
  Ht = Ht < 0 ? -Ht : Ht;
  if (W <= 0 || Ht <= 0 || W > MaxPictureSide || Ht > MaxPictureSide) {
    SDL_SetError("declares %lld x %lld pixels, more than %d x %d", static_cast<long long>(W),
                 static_cast<long long>(Ht), MaxPictureSide, MaxPictureSide);
    return false;
  }
  if (Depth != 1 && Depth != 4 && Depth != 8 && Depth != 16 && Depth != 24 && Depth != 32) {
    SDL_SetError("declares %u bits per pixel", static_cast<unsigned>(Depth));
    return false;
  }
  return true;
}

// UploadTexture with its allocations and OpenGL's answer checked: false when
// the texture could not be had.
bool UploadChecked(TGfxImage& Img) {
  const bool GL = V.VideoRenderer == rdOpenGL;
  for (int I = 0; GL && I < 8 && glGetError() != GL_NO_ERROR; ++I) {
    // errors of earlier calls are not this upload's
  }
  try {
    UploadTexture(Img);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return !GL || glGetError() != GL_OUT_OF_MEMORY;
}

// The picture at Path, through the BMP decoder alone whatever its content;
// the archive's copy extracted last is decoded from the bytes it was written
// from instead of being read back.
SDL_Surface* LoadPicture(const std::string& Path) {
  std::span<const uint8_t> Bytes;
  SDL_RWops* Rw = ExtractedBytes(Path, Bytes) && !Bytes.empty()
                      ? SDL_RWFromConstMem(Bytes.data(), static_cast<int>(Bytes.size()))
                      : SDL_RWFromFile(Path.c_str(), "rb");
  if (!Rw)
    return nullptr;
  SDL_Surface* Pic = BmpHeaderAcceptable(Rw) ? IMG_LoadBMP_RW(Rw) : nullptr;
  SDL_RWclose(Rw);
  return Pic;
}

// The pixels of Pic (and alpha from Mask, if any) as fresh planes in Out.
// Throws std::bad_alloc when the planes cannot be had.
void ConvertPicture(SDL_Surface* Pic, SDL_Surface* Mask, TGfxImage& Out) {
  AllocatePlanes(Pic->w, Pic->h, Out);
  SDL_LockSurface(Pic);
  if (Mask)
    SDL_LockSurface(Mask);
  const SDL_PixelFormat& F = *Pic->format;
  const int Bytes = F.BytesPerPixel;
  for (int32_t Y = 0; Y < Out.Height; ++Y) {
    const uint8_t* Src = static_cast<const uint8_t*>(Pic->pixels) + static_cast<ptrdiff_t>(Y) * Pic->pitch;
    uint8_t* Rgb = &Out.RGB[static_cast<size_t>(Y) * Out.Width * 3];
    uint8_t* Alpha = &Out.Alpha[static_cast<size_t>(Y) * Out.Width];
    for (int32_t X = 0; X < Out.Width; ++X) {
      // A palette picture has zero masks: its colour comes out black.
      const uint32_t Value = PixelValue(Src + X * Bytes, Bytes);
      Rgb[X * 3 + 0] = Channel(Value, F.Bmask, F.Bshift, F.Bloss);
      Rgb[X * 3 + 1] = Channel(Value, F.Gmask, F.Gshift, F.Gloss);
      Rgb[X * 3 + 2] = Channel(Value, F.Rmask, F.Rshift, F.Rloss);
      // The mask's first stored byte: blue of a 24-bit mask, the level of a grey
      // one. Where a smaller mask has no pixel the picture stays opaque.
      if (Mask && X < Mask->w && Y < Mask->h)
        Alpha[X] = static_cast<const uint8_t*>(Mask->pixels)[static_cast<ptrdiff_t>(Y) * Mask->pitch +
                                                             X * Mask->format->BytesPerPixel];
      else
        Alpha[X] = 255;
    }
  }
  if (Mask)
    SDL_UnlockSurface(Mask);
  SDL_UnlockSurface(Pic);
}

} // namespace

bool LoadImage(const std::string& FileName, const std::string& MaskFileName, TGfxImage& Img) {
  if (!DrawingOn) {
    // Neither read nor decoded: most of a start-up's time, and nothing the world uses.
    FreeImagePlanes(Img);
    Img.Width = Img.Height = 0;
    return true;
  }
  const std::string Path = ResolvePath(FileName);
  SDL_Surface* Pic = LoadPicture(Path);
  if (!Pic) {
    ShowLoadError(Path);
    return false;
  }
  // No mask, or one that cannot be loaded, means an opaque picture.
  SDL_Surface* Mask = MaskFileName.empty() ? nullptr : LoadPicture(ResolvePath(MaskFileName));

  // Converted aside, so a picture that runs out of memory leaves the record as it was.
  TGfxImage Loaded;
  bool Converted = true;
  try {
    ConvertPicture(Pic, Mask, Loaded);
  } catch (const std::bad_alloc&) {
    Converted = false;
  }
  if (Mask)
    SDL_FreeSurface(Mask);
  SDL_FreeSurface(Pic);
  if (!Converted) {
    SDL_SetError("out of memory for %d x %d pixels", Loaded.Width, Loaded.Height);
    ShowLoadError(Path);
    return false;
  }
  FreeImagePlanes(Img);
  Img.RGB = std::move(Loaded.RGB);
  Img.Alpha = std::move(Loaded.Alpha);
  Img.Width = Loaded.Width;
  Img.Height = Loaded.Height;
  if (!UploadChecked(Img)) {
    FreeImagePlanes(Img);
    SDL_SetError("out of memory for the texture of %d x %d pixels", Img.Width, Img.Height);
    ShowLoadError(Path);
    return false;
  }
  return true;
}

const TLoadFailures& LoadFailures() { return Failures; }

void ClearLoadFailures() { Failures = TLoadFailures(); }

void ApplyColourKey(TGfxImage& Img) {
  if (!Img.RGB || Img.Width <= 0 || Img.Height <= 0)
    return;
  const uint8_t Key[3] = {Img.RGB[0], Img.RGB[1], Img.RGB[2]};
  const size_t N = static_cast<size_t>(Img.Width) * Img.Height;
  for (size_t P = 0; P < N; ++P) {
    uint8_t* C = &Img.RGB[P * 3];
    const bool Near = std::abs(C[0] - Key[0]) < 4 && std::abs(C[1] - Key[1]) < 4 && std::abs(C[2] - Key[2]) < 4;
    if (Near) {
      C[0] = C[1] = C[2] = 0;
      Img.Alpha[P] = 0;
    } else {
      Img.Alpha[P] = 255; // whatever a mask gave it
    }
  }
  UploadTexture(Img);
}

void DrawImage(uint8_t Smooth, const TGfxImage& Img, float X, float Y, float W, float H, float Zoom, float Alpha) {
  if (DrawingOn)
    Renderer->DrawImage(Smooth, Img, X, Y, W, H, Zoom, Alpha);
}

void DrawImageQuad(uint8_t Smooth, const TGfxImage& Img, float X1, float Y1, float A1, float X2, float Y2, float A2,
                   float X3, float Y3, float A3, float X4, float Y4, float A4, float Zoom) {
  if (!DrawingOn)
    return;
  const float C[4][3] = {{X1, Y1, A1}, {X2, Y2, A2}, {X3, Y3, A3}, {X4, Y4, A4}};
  Renderer->DrawImageQuad(Smooth, Img, C, Zoom);
}
